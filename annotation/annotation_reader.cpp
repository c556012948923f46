#include "annotation/annotation_reader.h"

#include <algorithm>
#include <limits>

#include "annotation/coordinate.h"
#include "base/error.h"

namespace quillbox {
namespace {

// The text as a short, one-line quotation for an error message.
std::string quote(std::string_view text) {
  constexpr size_t kMaxShown = 40;
  static const char kHex[] = "0123456789abcdef";
  std::string quoted = "\"";
  for (size_t k = 0; k < text.size() && k < kMaxShown; ++k) {
    const auto c = static_cast<unsigned char>(text[k]);
    if (c == '\n') {
      quoted += "\\n";
    } else if (c == '\t') {
      quoted += "\\t";
    } else if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') {
      quoted += "\\x";
      quoted += kHex[c >> 4];
      quoted += kHex[c & 15];
    } else {
      quoted += static_cast<char>(c);
    }
  }
  if (text.size() > kMaxShown) quoted += "...";
  quoted += '"';
  return quoted;
}

// Reads one corner coordinate of `bbox` and applies `offset` (the margin,
// signed). The result must still fit a 32-bit signed integer.
int32_t read_corner(const XmlTree& tree, const XmlElement& bbox,
                    std::string_view tag, int64_t offset,
                    const std::string& file) {
  const XmlElement* element = tree.find(bbox, tag);
  if (element == nullptr) {
    throw AnnotationError(file, bbox.line, "bndbox",
                          "missing <" + std::string(tag) + "> element");
  }
  const std::string element_name = "bndbox/" + std::string(tag);
  if (!element->text) {
    throw AnnotationError(file, element->line, element_name,
                          "no coordinate text");
  }
  const Coordinate coordinate = parse_coordinate(*element->text);
  switch (coordinate.status) {
    case CoordinateStatus::kNotAWholeNumber:
      throw AnnotationError(file, element->line, element_name,
                            "not a whole number: " + quote(*element->text));
    case CoordinateStatus::kOutOfRange:
      throw AnnotationError(
          file, element->line, element_name,
          "out of the 32-bit range: " + quote(*element->text));
    case CoordinateStatus::kOk:
      break;
  }
  const int64_t value = coordinate.value + offset;
  if (value < std::numeric_limits<int32_t>::min() ||
      value > std::numeric_limits<int32_t>::max()) {
    throw AnnotationError(file, element->line, element_name,
                          "out of the 32-bit range once the margin is applied");
  }
  return static_cast<int32_t>(value);
}

bool is_chosen(const std::optional<std::string>& label_name,
               const RunSettings& settings) {
  if (!settings.labels_to_draw) return true;
  if (!label_name) return false;
  const auto& labels = *settings.labels_to_draw;
  return std::find(labels.begin(), labels.end(), *label_name) != labels.end();
}

}  // namespace

AnnotationBoxes annotation_boxes_from_tree(const XmlTree& tree,
                                           const std::string& xml_in_file,
                                           const RunSettings& settings,
                                           AnnotationObserver* observer) {
  AnnotationObserver silent;
  AnnotationObserver& seen = observer ? *observer : silent;
  AnnotationBoxes boxes;
  const int64_t margin = settings.margin;
  const std::vector<size_t> objs = tree.find_all(tree.root(), "object");
  seen.objs(objs);
  for (size_t index : objs) {
    seen.obj(index);
    const XmlElement& obj = tree.element(index);
    const XmlElement* name = tree.find(obj, "name");
    if (name == nullptr) {
      throw AnnotationError(xml_in_file, obj.line, "object",
                            "missing <name> element");
    }
    seen.label_name(name->text);
    const XmlElement* bbox = tree.find(obj, "bndbox");
    if (bbox == nullptr) {
      throw AnnotationError(xml_in_file, obj.line, "object",
                            "missing <bndbox> element");
    }
    seen.bbox(tree.index_of(*bbox));
    const auto corner = [&](std::string_view tag, int64_t offset) {
      const int32_t value = read_corner(tree, *bbox, tag, offset, xml_in_file);
      seen.corner(tag, value);
      return value;
    };
    const int32_t xmin = corner("xmin", -margin);
    const int32_t ymin = corner("ymin", -margin);
    const int32_t xmax = corner("xmax", margin);
    const int32_t ymax = corner("ymax", margin);

    LabeledBox box{std::min(xmin, xmax), std::min(ymin, ymax),
                   std::max(xmin, xmax), std::max(ymin, ymax), name->text};
    seen.corner("xmin", box.xmin);
    seen.corner("xmax", box.xmax);
    seen.corner("ymin", box.ymin);
    seen.corner("ymax", box.ymax);
    if (is_chosen(box.label_name, settings)) {
      seen.appended(box, true);
      boxes.label_bboxes.push_back(std::move(box));
    } else if (settings.draw_other_labels) {
      seen.appended(box, false);
      boxes.other_bboxes.push_back(std::move(box));
    }
  }
  return boxes;
}

AnnotationBoxes read_annotation_boxes(const std::string& xml_in_file,
                                      const RunSettings& settings) {
  return annotation_boxes_from_tree(parse_xml_file(xml_in_file), xml_in_file,
                                    settings);
}

}  // namespace quillbox
