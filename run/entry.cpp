#include "run/entry.h"

#include <sys/stat.h>

#include <opencv2/imgcodecs.hpp>

#include "annotation/annotation_reader.h"
#include "base/error.h"
#include "marking/marking.h"
#include "run/picture_file.h"
#include "run/picture_header.h"

namespace quillbox {
namespace {

bool path_exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.substr(text.size() - suffix.size()) == suffix;
}

// The picture in the library's default colour reading.
// Throws ImageError when the file cannot be decoded or is too large.
cv::Mat decode_picture(const std::string& jpg_in_file) {
  check_picture_header(jpg_in_file);
  cv::Mat im;
  try {
    im = cv::imread(jpg_in_file);
  } catch (const cv::Exception& e) {
    throw ImageLibraryError(jpg_in_file, e.what());
  }
  if (im.empty()) throw ImageError(jpg_in_file, "cannot decode the picture");
  return im;
}

// Runs a drawing step, turning the image library's errors into ours.
template <typename Draw>
void drawing(const std::string& jpg_in_file, Draw draw) {
  try {
    draw();
  } catch (const cv::Exception& e) {
    throw ImageLibraryError(jpg_in_file, e.what());
  }
}

// The notice outcomes share their shape: the line, then (when notice
// copies are asked for) the stamped picture under a prefixed name.
void notice_outcome(const RunSettings& settings, EntryResult::Kind kind,
                    std::string line, std::string_view prefix,
                    std::string_view notice, const std::string& name,
                    const std::string& jpg_in_file, EntryResult& result) {
  result.kind = kind;
  result.line = std::move(line);
  if (!settings.export_empty_label_file) return;
  result.jpg_out_file =
      join_path(settings.label_out_dir, std::string(prefix) + name + ".jpg");
  cv::Mat im = decode_picture(jpg_in_file);
  drawing(jpg_in_file, [&] { stamp_notice(im, notice, settings); });
  result.jpeg = encode_jpeg(im, result.jpg_out_file);
}

}  // namespace

std::string entry_line(size_t position, size_t num, std::string_view name,
                       std::string_view message) {
  constexpr size_t kNameWidth = 20;
  std::string line = std::to_string(position) + "/" + std::to_string(num);
  line += ' ';
  line += name;
  if (name.size() < kNameWidth) line.append(kNameWidth - name.size(), ' ');
  line += ' ';
  line += message;
  return line;
}

EntryResult mark_entry(const RunSettings& settings,
                       const std::vector<std::string>& names, size_t i) {
  EntryResult result;
  const std::string& entry = names[i];
  if (!ends_with(entry, ".jpg")) return result;

  const std::string name = split_extension(entry).base;
  const std::string xml_in_file =
      join_path(settings.xml_in_dir, name + ".xml");
  const std::string jpg_in_file =
      join_path(settings.jpg_in_dir, name + ".jpg");
  const size_t position = i + 1;
  const size_t num = names.size();
  try {
    if (!path_exists(xml_in_file)) {
      notice_outcome(settings, EntryResult::Kind::kMissingXml,
                     entry_line(position, num, name, "missing xml."),
                     "missing_xml-", "Missing XML", name, jpg_in_file, result);
      return result;
    }
    const AnnotationBoxes boxes = read_annotation_boxes(xml_in_file, settings);
    if (boxes.label_bboxes.empty()) {
      notice_outcome(
          settings, EntryResult::Kind::kNoLabels,
          entry_line(position, num, name,
                     "does not contain any labels to draw."),
          "no_labels-", "No Labels", name, jpg_in_file, result);
      return result;
    }
    result.kind = EntryResult::Kind::kMarked;
    result.jpg_out_file = join_path(settings.label_out_dir, name + ".jpg");
    cv::Mat im = decode_picture(jpg_in_file);
    drawing(jpg_in_file, [&] {
      for (const LabeledBox& box : boxes.label_bboxes) {
        draw_labeled_box(im, box, settings.label_color, settings);
      }
      for (const LabeledBox& box : boxes.other_bboxes) {
        draw_labeled_box(im, box, settings.other_color, settings);
      }
    });
    result.jpeg = encode_jpeg(im, result.jpg_out_file);
    result.line = entry_line(position, num, name, "draw labels");
  } catch (...) {
    result.error = std::current_exception();
  }
  return result;
}

void commit_entry(const EntryResult& result, Console& console,
                  int64_t& total_draw_file) {
  const bool marked = result.kind == EntryResult::Kind::kMarked;
  if (!marked && !result.line.empty()) console.write_line(result.line);
  if (result.error) std::rethrow_exception(result.error);
  if (!result.jpg_out_file.empty()) {
    write_file_atomically(result.jpg_out_file, result.jpeg);
  }
  if (marked) {
    console.write_line(result.line);
    ++total_draw_file;
  }
}

}  // namespace quillbox
