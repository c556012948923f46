#include "run/entry.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>

#include <opencv2/imgcodecs.hpp>

#include "annotation/annotation_reader.h"
#include "base/error.h"
#include "base/file_writer.h"
#include "base/folder.h"
#include "marking/marking.h"
#include "picture/decode_picture.h"
#include "run/memory_budget.h"
#include "run/picture_file.h"

namespace quillbox {
namespace {

bool path_exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// Runs a step of the work on the picture at `jpg_in_file`, turning a want
// of memory into the error that names the picture and its size.
template <typename Step>
auto picture_step(const std::string& jpg_in_file, Step step) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    const PictureCheck check = read_picture_info(jpg_in_file);
    throw OutOfMemoryError(
        jpg_in_file, check.info
                         ? "out of memory for a picture of " +
                               std::to_string(check.info->width) + "x" +
                               std::to_string(check.info->height) + " pixels"
                         : "out of memory");
  }
}

// The bytes the picture of `info` holds in flight: its own and what the
// features keep of it until its commit.
int64_t cost_in_flight(const PictureInfo& info,
                       const std::vector<Feature*>& features) {
  int64_t cost = picture_cost_bytes(info);
  for (const Feature* feature : features) {
    cost += feature->bytes_per_picture(info);
  }
  return cost;
}

// What the features together need read.
FeatureNeeds needs_of(const std::vector<Feature*>& features) {
  FeatureNeeds needs;
  for (const Feature* feature : features) {
    const FeatureNeeds each = feature->needs();
    needs.header |= each.header;
    needs.tree |= each.tree;
    needs.written_picture |= each.written_picture;
    needs.decode_warnings |= each.decode_warnings;
  }
  return needs;
}

// Decodes the entry's picture into `decoded`, noting its size (and the
// picture itself, when traced) in `result`, and the decoder's warnings
// when a feature wants them. Asks `gate` first, when given.
void decode_entry_picture(std::optional<Picture>& decoded,
                          const std::string& jpg_in_file, EntryResult& result,
                          PictureGate* gate,
                          const std::vector<Feature*>& features) {
  std::string* const warnings =
      needs_of(features).decode_warnings ? &result.decode_warnings : nullptr;
  decoded = picture_step(jpg_in_file, [&] {
    // The cost asked for is the checked file's, which is the one decoded.
    OpenedPicture file = open_picture(jpg_in_file);
    if (gate && file.check.info) {
      gate->before_decode(cost_in_flight(*file.check.info, features));
    }
    return read_picture(std::move(file), jpg_in_file, warnings);
  });
  // Kept, they are printed where the decoder would have printed them.
  if (warnings) std::fputs(warnings->c_str(), stderr);
  if (!decoded->im.empty()) result.picture_size = decoded->im.size();
  if (result.trace) result.trace->im = decoded->im;
}

// The picture of an entry that is written: the one decoded ahead, or
// decoded now.
// Throws ImageError when the file cannot be decoded or was refused.
cv::Mat picture_to_write(std::optional<Picture>& decoded,
                         const std::string& jpg_in_file, EntryResult& result,
                         PictureGate* gate,
                         const std::vector<Feature*>& features) {
  if (!decoded) {
    decode_entry_picture(decoded, jpg_in_file, result, gate, features);
  }
  if (decoded->im.empty()) throw ImageError(jpg_in_file, decoded->refusal);
  return decoded->im;
}

// The annotation's boxes. `tree`, when given, keeps the parsed tree, and
// a trace what the reading reached in it: for a trace the tree keeps the
// document's indentation, as the element trees it stands for do.
AnnotationBoxes read_boxes(const std::string& xml_in_file,
                           const BoxChoice& choice,
                           std::shared_ptr<const XmlTree>* tree,
                           EntryTrace* trace) {
  if (!tree) return read_annotation_boxes(xml_in_file, choice);
  *tree = std::make_shared<const XmlTree>(parse_xml_file(
      xml_in_file, trace ? Indentation::kKept : Indentation::kDropped));
  if (trace) trace->tree = *tree;
  return annotation_boxes_from_tree(**tree, xml_in_file, choice,
                                    trace ? &trace->annotation : nullptr);
}

// A gate that asks for the bytes an entry holds already (its parsed
// annotation, kept until its commit) beside its picture's.
class GateBeside : public PictureGate {
 public:
  GateBeside(PictureGate& gate, int64_t beside)
      : gate_(gate), beside_(beside) {}
  void before_decode(int64_t cost) override {
    gate_.before_decode(cost + beside_);
  }

 private:
  PictureGate& gate_;
  const int64_t beside_;
};

// Runs a drawing step, turning the image library's errors into ours.
template <typename Draw>
void drawing(const std::string& jpg_in_file, Draw draw) {
  picture_step(jpg_in_file, [&] {
    try {
      draw();
    } catch (const cv::Exception& e) {
      if (e.code == cv::Error::StsNoMem) throw std::bad_alloc();
      throw ImageLibraryError(jpg_in_file, e.what());
    }
  });
}

// What the features are lent of a written picture: the picture as written
// and the planes it was coded from.
struct WrittenPicture {
  cv::Mat im;
  YccPlanes planes;
};

// The bytes to write for `im`; `written`, when given, keeps the picture
// and its planes for the features.
EncodedBytes encode_output(const cv::Mat& im, const std::string& jpg_in_file,
                           const std::string& jpg_out_file,
                           WrittenPicture* written) {
  EncodedBytes jpeg = picture_step(jpg_in_file, [&] {
    return encode_jpeg(im, jpg_out_file, written ? &written->planes : nullptr);
  });
  if (written) written->im = im;
  return jpeg;
}

// The picture stamped with `notice` and encoded for `jpg_out_file`.
EncodedBytes notice_copy(const RunSettings& settings, std::string_view notice,
                         const std::string& jpg_in_file,
                         const std::string& jpg_out_file,
                         std::optional<Picture>& decoded,
                         WrittenPicture* written, EntryResult& result,
                         PictureGate* gate,
                         const std::vector<Feature*>& features) {
  cv::Mat im = picture_to_write(decoded, jpg_in_file, result, gate, features);
  drawing(jpg_in_file, [&] { stamp_notice(im, notice, settings.style); });
  return encode_output(im, jpg_in_file, jpg_out_file, written);
}

// The error of a notice copy whose name the file system refuses as too
// long: whose copy it is, and by how much its name is too long.
WriteError notice_name_error(const EntryResult& result) {
  const std::string_view prefix = result.kind == EntryResult::Kind::kMissingXml
                                      ? "missing_xml-"
                                      : "no_labels-";
  const std::string& path = result.jpg_out_file;
  const size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const size_t length = path.size() - folder.size();
  return WriteError(path, ENAMETOOLONG,
                    "the notice copy of " + result.name + ".jpg, whose name (" +
                        std::string(prefix) + " before the picture's) takes " +
                        std::to_string(length) + " bytes, more than the " +
                        std::to_string(longest_file_name(folder)) +
                        " the file system takes");
}

}  // namespace

EntryResult mark_entry(const RunSettings& settings,
                       const std::vector<std::string>& names, size_t i,
                       const EntryOptions& options, PictureGate* gate) {
  EntryResult result;
  if (options.trace) result.trace.emplace();
  EntryTrace* const trace = result.trace ? &*result.trace : nullptr;
  const std::string& entry = names[i];
  if (!entry.ends_with(".jpg")) return result;

  SplitName split = split_extension(entry);
  result.name = split.base;
  const std::string& name = result.name;
  const std::string xml_in_file = join_path(settings.xml_in_dir, name + ".xml");
  const std::string jpg_in_file = join_path(settings.jpg_in_dir, name + ".jpg");
  if (trace) {
    trace->picture_entry = true;
    trace->name = std::move(split.base);
    trace->ext = std::move(split.ext);
    trace->xml_in_file = xml_in_file;
    trace->jpg_in_file = jpg_in_file;
  }
  const size_t position = i + 1;
  const size_t num = names.size();
  const FeatureNeeds needs = needs_of(options.features);
  std::optional<Picture> decoded;
  std::optional<WrittenPicture> written;
  if (needs.written_picture) written.emplace();
  // The notice outcomes share their shape: the line, then (when notice
  // copies are asked for) the stamped picture under a prefixed name.
  const auto notice_outcome = [&](EntryResult::Kind kind,
                                  std::string_view message,
                                  std::string_view prefix,
                                  std::string_view notice) {
    result.kind = kind;
    result.line = entry_line(position, num, name, message);
    if (!settings.export_empty_label_file) return;
    result.jpg_out_file =
        join_path(settings.label_out_dir, std::string(prefix) + name + ".jpg");
    result.jpeg = notice_copy(
        settings, notice, jpg_in_file, result.jpg_out_file, decoded,
        written ? &*written : nullptr, result, gate, options.features);
  };
  // Kept for the features, or the trace, when either asks for it.
  std::shared_ptr<const XmlTree> tree;
  std::optional<GateBeside> gate_beside_tree;
  bool has_annotation = false;
  const auto decide = [&] {
    if (options.decode_every_picture) {
      decode_entry_picture(decoded, jpg_in_file, result, gate,
                           options.features);
    }
    has_annotation = path_exists(xml_in_file);
    if (!has_annotation) {
      notice_outcome(EntryResult::Kind::kMissingXml, "missing xml.",
                     "missing_xml-", "Missing XML");
      return;
    }
    result.boxes = read_boxes(xml_in_file, settings.choice,
                              trace || needs.tree ? &tree : nullptr, trace);
    if (gate && tree) {
      gate = &gate_beside_tree.emplace(*gate, tree->bytes());
    }
    const AnnotationBoxes& boxes = result.boxes;
    if (boxes.label_bboxes.empty()) {
      notice_outcome(EntryResult::Kind::kNoLabels,
                     "does not contain any labels to draw.", "no_labels-",
                     "No Labels");
      return;
    }
    result.kind = EntryResult::Kind::kMarked;
    result.jpg_out_file = join_path(settings.label_out_dir, name + ".jpg");
    cv::Mat im =
        picture_to_write(decoded, jpg_in_file, result, gate, options.features);
    drawing(jpg_in_file, [&] {
      const MarkingStyle& style = settings.style;
      for (const LabeledBox& box : boxes.label_bboxes) {
        if (trace) trace->drawn_box = box;
        draw_labeled_box(im, box, box_color(box, true, style), style);
      }
      for (const LabeledBox& box : boxes.other_bboxes) {
        if (trace) trace->drawn_box = box;
        draw_labeled_box(im, box, box_color(box, false, style), style);
      }
    });
    result.jpeg = encode_output(im, jpg_in_file, result.jpg_out_file,
                                written ? &*written : nullptr);
    result.line = entry_line(position, num, name, "draw labels");
  };
  try {
    decide();
  } catch (...) {
    result.error = std::current_exception();
    return result;
  }
  if (options.features.empty()) return result;
  const bool wrote = written && !result.jpg_out_file.empty();
  try {
    // A header that deciding did not read is read here, once for every
    // feature that asks.
    std::optional<PictureCheck> header_only;
    if (needs.header && !decoded) header_only = read_picture_info(jpg_in_file);
    const EntryReading reading{.index = i,
                               .names = names,
                               .jpg_in_file = jpg_in_file,
                               .xml_in_file = xml_in_file,
                               .header = decoded       ? &decoded->header
                                         : header_only ? &*header_only
                                                       : nullptr,
                               .has_annotation = has_annotation,
                               .tree = tree.get(),
                               .outcome = result,
                               .written = wrote ? &written->im : nullptr,
                               .planes = wrote ? &written->planes : nullptr};
    for (Feature* feature : options.features) {
      result.feature_data.push_back(feature->decide(reading));
    }
  } catch (...) {
    result.feature_data.clear();
    result.feature_error = std::current_exception();
  }
  return result;
}

bool commit_entry(const EntryResult& result, Console& console) {
  const bool marked = result.kind == EntryResult::Kind::kMarked;
  if (!marked && !result.line.empty()) console.write_line(result.line);
  if (result.error) std::rethrow_exception(result.error);
  if (!result.jpg_out_file.empty()) {
    try {
      write_file_atomically(result.jpg_out_file, result.jpeg);
    } catch (const WriteError& e) {
      if (marked || e.error_number() != ENAMETOOLONG) throw;
      throw notice_name_error(result);
    }
  }
  if (marked) console.write_line(result.line);
  if (result.feature_error) std::rethrow_exception(result.feature_error);
  return marked;
}

}  // namespace quillbox
