/*
 * Walks a parsed annotation tree object by object, turning each object into a box with the margin
 * applied and its corners ordered, then files that box under chosen or other labels or drops it.
 * Corner text goes through parse_coordinate, and a status other than kOk becomes an
 * AnnotationError with file, line and element. The label test comes last, so a broken object ends
 * the reading even when its box would be dropped. A given trace is updated along the way, so after
 * a throw it shows how far the reading came.
 */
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
    // Unsigned, so that a byte of 0x80 or more does not turn negative and count as below 0x20;
    // such bytes pass through unchanged, while byte 1 comes out as \x01, one hex digit for each
    // half.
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
                    FractionReading fractions, const std::string& file) {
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
  const Coordinate coordinate = parse_coordinate(*element->text, fractions);
  switch (coordinate.status) {
    case CoordinateStatus::kNotAWholeNumber:
      throw AnnotationError(file, element->line, element_name,
                            "not a whole number: " + quote(*element->text));
    case CoordinateStatus::kFraction:
      throw AnnotationError(
          file, element->line, element_name,
          quote(*element->text) +
              " has a fraction; --float-coordinates reads it");
    case CoordinateStatus::kOutOfRange:
      throw AnnotationError(
          file, element->line, element_name,
          "out of the 32-bit range: " + quote(*element->text));
    case CoordinateStatus::kOk:
      break;
  }
  // The value fits 32 bits and the offset comes from an int, so the 64-bit sum cannot overflow:
  // -2147483647 with a margin of 2 gives -2147483649, which the next check refuses.
  const int64_t value = coordinate.value + offset;
  if (value < std::numeric_limits<int32_t>::min() ||
      value > std::numeric_limits<int32_t>::max()) {
    throw AnnotationError(file, element->line, element_name,
                          "out of the 32-bit range once the margin is applied");
  }
  return static_cast<int32_t>(value);
}

bool is_chosen(const std::optional<std::string>& label_name,
               const BoxChoice& choice) {
  // With no labels named, even a box without a label is chosen, so this test must come before the
  // one for a missing label.
  if (!choice.labels_to_draw) return true;
  if (!label_name) return false;
  const auto& labels = *choice.labels_to_draw;
  return std::find(labels.begin(), labels.end(), *label_name) != labels.end();
}

}  // namespace

AnnotationBoxes annotation_boxes_from_tree(const XmlTree& tree,
                                           const std::string& xml_in_file,
                                           const BoxChoice& choice,
                                           AnnotationTrace* trace) {
  AnnotationBoxes boxes;
  // Widened before the loop negates it, since the lowest int has no positive counterpart in 32
  // bits.
  const int64_t margin = choice.margin;
  const std::vector<size_t> objs = tree.find_all(tree.root(), "object");
  if (trace) trace->objs_reached = true;
  for (size_t index : objs) {
    if (trace) trace->obj = index;
    const XmlElement& obj = tree.element(index);
    const XmlElement* name = tree.find(obj, "name");
    if (name == nullptr) {
      throw AnnotationError(xml_in_file, obj.line, "object",
                            "missing <name> element");
    }
    if (trace) trace->label_name = name->text;
    const XmlElement* bbox = tree.find(obj, "bndbox");
    if (bbox == nullptr) {
      throw AnnotationError(xml_in_file, obj.line, "object",
                            "missing <bndbox> element");
    }
    if (trace) trace->bbox = tree.index_of(*bbox);
    constexpr std::string_view kCorners[] = {"xmin", "ymin", "xmax", "ymax"};
    int32_t corners[4];
    for (size_t k = 0; k < 4; ++k) {
      // The minimum corner moves out by the margin, the maximum one too.
      const int64_t offset = k < 2 ? -margin : margin;
      corners[k] = read_corner(tree, *bbox, kCorners[k], offset,
                               choice.fractions, xml_in_file);
      // Stored corner by corner: if ymax fails, the trace still holds the other three.
      if (trace) trace->unfinished_corners[k] = corners[k];
    }
    const auto [xmin, ymin, xmax, ymax] = corners;
    // Ordering follows the margin, so swapped corners or a shrink past the middle still keep xmin
    // <= xmax: 4 and 6 with a margin of -3 become 7 and 3, stored as 3 and 7.
    LabeledBox box{std::min(xmin, xmax), std::min(ymin, ymax),
                   std::max(xmin, xmax), std::max(ymin, ymax), name->text};
    if (trace) {
      trace->unfinished_corners = {};
      trace->box = box;
    }
    if (is_chosen(box.label_name, choice)) {
      if (trace) trace->label_bboxes.push_back(box);
      boxes.label_bboxes.push_back(std::move(box));
    } else if (choice.draw_other_labels) {
      if (trace) trace->other_bboxes.push_back(box);
      boxes.other_bboxes.push_back(std::move(box));
    }
  }
  return boxes;
}

AnnotationBoxes read_annotation_boxes(const std::string& xml_in_file,
                                      const BoxChoice& choice) {
  // The parsed tree is a temporary that lives until the call returns; the boxes own their label
  // strings, so they outlast it.
  return annotation_boxes_from_tree(parse_xml_file(xml_in_file), xml_in_file,
                                    choice);
}

}  // namespace quillbox
