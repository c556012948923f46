#include "run/entry.h"

#include <sys/stat.h>

#include <memory>
#include <optional>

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

// The picture in the library's default colour reading; an empty Mat when
// the file cannot be decoded, or is refused before decoding (not a JPEG,
// or larger than the run decodes).
cv::Mat read_picture(const std::string& jpg_in_file) {
  if (picture_header_fault(jpg_in_file)) return cv::Mat();
  try {
    return cv::imread(jpg_in_file);
  } catch (const cv::Exception& e) {
    throw ImageLibraryError(jpg_in_file, e.what());
  }
}

// Decodes the entry's picture into `decoded`, and into the record's `im`.
void decode_picture(std::optional<cv::Mat>& decoded,
                    const std::string& jpg_in_file, RunRecord* record) {
  decoded = read_picture(jpg_in_file);
  if (record) record->im = *decoded;
}

// The picture of an entry that is written: the one decoded ahead, or
// decoded now.
// Throws ImageError when the file cannot be decoded or was refused.
cv::Mat picture_to_write(std::optional<cv::Mat>& decoded,
                         const std::string& jpg_in_file, RunRecord* record) {
  if (!decoded) decode_picture(decoded, jpg_in_file, record);
  if (decoded->empty()) {
    throw ImageError(jpg_in_file, picture_header_fault(jpg_in_file)
                                      .value_or("cannot decode the picture"));
  }
  return *decoded;
}

// The annotation's boxes, parsed so that the record can keep the tree.
AnnotationBoxes read_boxes(const std::string& xml_in_file,
                           const RunSettings& settings, RunRecord* record) {
  if (!record) return read_annotation_boxes(xml_in_file, settings);
  auto tree = std::make_shared<const XmlTree>(parse_xml_file(xml_in_file));
  AnnotationRecorder recorder(*record, tree);
  return annotation_boxes_from_tree(*tree, xml_in_file, settings, &recorder);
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
                    const std::string& jpg_in_file,
                    std::optional<cv::Mat>& decoded, RunRecord* record,
                    EntryResult& result) {
  result.kind = kind;
  result.line = std::move(line);
  if (!settings.export_empty_label_file) return;
  result.jpg_out_file =
      join_path(settings.label_out_dir, std::string(prefix) + name + ".jpg");
  cv::Mat im = picture_to_write(decoded, jpg_in_file, record);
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
                       const std::vector<std::string>& names, size_t i,
                       RunRecord* record, bool decode_every_picture) {
  EntryResult result;
  const std::string& entry = names[i];
  if (record) record->i = i;
  if (!ends_with(entry, ".jpg")) return result;

  const SplitName split = split_extension(entry);
  const std::string& name = split.base;
  const std::string xml_in_file = join_path(settings.xml_in_dir, name + ".xml");
  const std::string jpg_in_file = join_path(settings.jpg_in_dir, name + ".jpg");
  if (record) {
    record->name = name;
    record->ext = split.ext;
    record->xml_in_file = xml_in_file;
    record->jpg_in_file = jpg_in_file;
  }
  const size_t position = i + 1;
  const size_t num = names.size();
  try {
    std::optional<cv::Mat> decoded;
    if (decode_every_picture) decode_picture(decoded, jpg_in_file, record);
    if (!path_exists(xml_in_file)) {
      notice_outcome(settings, EntryResult::Kind::kMissingXml,
                     entry_line(position, num, name, "missing xml."),
                     "missing_xml-", "Missing XML", name, jpg_in_file, decoded,
                     record, result);
      return result;
    }
    const AnnotationBoxes boxes = read_boxes(xml_in_file, settings, record);
    if (boxes.label_bboxes.empty()) {
      notice_outcome(settings, EntryResult::Kind::kNoLabels,
                     entry_line(position, num, name,
                                "does not contain any labels to draw."),
                     "no_labels-", "No Labels", name, jpg_in_file, decoded,
                     record, result);
      return result;
    }
    result.kind = EntryResult::Kind::kMarked;
    result.jpg_out_file = join_path(settings.label_out_dir, name + ".jpg");
    cv::Mat im = picture_to_write(decoded, jpg_in_file, record);
    drawing(jpg_in_file, [&] {
      for (const LabeledBox& box : boxes.label_bboxes) {
        if (record) record_drawn_box(*record, box);
        draw_labeled_box(im, box, settings.label_color, settings);
      }
      for (const LabeledBox& box : boxes.other_bboxes) {
        if (record) record_drawn_box(*record, box);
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
                  int64_t& total_draw_file, RunRecord* record) {
  const bool marked = result.kind == EntryResult::Kind::kMarked;
  if (!marked && !result.line.empty()) console.write_line(result.line);
  // A notice copy's output name is set before the picture is stamped, a
  // marked picture's only once its boxes are drawn.
  const bool named = !result.jpg_out_file.empty() && (!marked || !result.error);
  if (record && named) record->jpg_out_file = result.jpg_out_file;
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
