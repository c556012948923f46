/*
 * Turns one parsed annotation into a list of findings. check_annotation() first runs the
 * annotation reader over the tree; if that throws, the result holds the one finding made from the
 * error and no other check runs. Otherwise a Checker looks at the size element and then at each
 * object, appending to the shared result as it goes, so the order of the calls is the order of the
 * findings. The object checks dereference names, boxes and corners without testing them, which
 * only the reader's success permits.
 */
#include "check/annotation_check.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "annotation/annotation_reader.h"
#include "annotation/box_choice.h"
#include "annotation/coordinate.h"
#include "base/error.h"

namespace quillbox {
namespace {

// What follows "<prefix>" in `text`, or all of it.
std::string after(const std::string& text, const std::string& prefix) {
  // A `text` shorter than `prefix` compares unequal and comes back whole.
  return text.compare(0, prefix.size(), prefix) == 0
             ? text.substr(prefix.size())
             : text;
}

// Whether the reader takes `tree` once coordinates with a fraction are
// read toward zero.
bool reads_with_fractions(const XmlTree& tree, const std::string& xml_in_file) {
  // The boxes read are dropped; only whether the reader throws counts.
  BoxChoice choice;
  choice.fractions = FractionReading::kTowardZero;
  try {
    annotation_boxes_from_tree(tree, xml_in_file, choice);
  } catch (const AnnotationError&) {
    return false;
  }
  return true;
}

// Serves one annotation: it keeps references to the caller's arguments and to the result, so all
// of them must outlive it, and its table of boxes seen must start empty for each annotation.
class Checker {
 public:
  Checker(const XmlTree& tree, const std::string& xml_in_file,
          const std::string& picture, const PictureFacts& facts,
          const std::optional<std::vector<std::string>>& known_labels,
          FractionReading fractions, AnnotationCheck& result)
      : tree_(tree),
        file_(xml_in_file),
        picture_(picture),
        facts_(facts),
        known_labels_(known_labels),
        fractions_(fractions),
        result_(result) {}

  // Adds at most one finding: each step returns at the first thing wrong, so a bad width hides a
  // bad height. The element's own values are checked even when the picture's size is unknown; only
  // the comparison needs it.
  void check_size() {
    const XmlElement* size = tree_.find(tree_.root(), "size");
    if (size == nullptr) {
      add(FindingKind::kSizeMissing, std::nullopt, std::nullopt,
          "no <size> element");
      return;
    }
    const std::optional<int64_t> width = size_value(*size, "width");
    if (!width) return;
    const std::optional<int64_t> height = size_value(*size, "height");
    if (!height) return;
    if (!facts_.size_known()) return;
    if (*width == facts_.width() && *height == facts_.height()) return;
    std::string message =
        "size " + std::to_string(*width) + "x" + std::to_string(*height) +
        " differs from the picture's " + std::to_string(facts_.width()) + "x" +
        std::to_string(facts_.height());
    // Example: 4000x3000 stored pixels that are shown as 3000x4000. An annotation saying 4000x3000
    // differs from the shown size but equals the stored one, so the message gets the hint. The
    // dereferences rely on transposed() holding only when the stored sides are set.
    if (facts_.transposed() && *width == *facts_.stored_width &&
        *height == *facts_.stored_height) {
      message += "; it matches the stored pixels before the EXIF rotation";
    }
    add(FindingKind::kSizeMismatch, size->line, std::nullopt, message);
  }

  void check_objects() {
    const std::vector<size_t> objs = tree_.find_all(tree_.root(), "object");
    if (objs.empty()) {
      add(FindingKind::kNoObjects, std::nullopt, std::nullopt,
          "no <object> element");
    }
    result_.objects.reserve(objs.size());
    // Objects are numbered from 1 in messages and findings, while the list counts from 0. With no
    // objects the loop does nothing, so the finding above needs no return.
    for (size_t k = 0; k < objs.size(); ++k) check_object(objs[k], k + 1);
  }

 private:
  // A corner as the file gives it, before min and max put the box in order. The element is kept
  // because findings point at its line.
  struct Corner {
    const char* tag;
    const XmlElement* element;
    int32_t value;
  };

  // The positive whole number of size/<tag>, or nullopt after adding the
  // size-missing finding.
  std::optional<int64_t> size_value(const XmlElement& size, const char* tag) {
    const XmlElement* element = tree_.find(size, tag);
    const std::string where = std::string("size/") + tag;
    if (element == nullptr) {
      add(FindingKind::kSizeMissing, size.line, std::nullopt,
          "size: missing <" + std::string(tag) + "> element");
      return std::nullopt;
    }
    // The run's fraction setting is not passed here, unlike for the corners, so it has no bearing
    // on how the size is read. An element without text is parsed as an empty string.
    const Coordinate value =
        parse_coordinate(element->text ? *element->text : std::string());
    if (value.status != CoordinateStatus::kOk) {
      add(FindingKind::kSizeMissing, element->line, std::nullopt,
          where +
              ": not a whole number: " + quoted(element->text.value_or("")));
      return std::nullopt;
    }
    if (value.value <= 0) {
      add(FindingKind::kSizeMissing, element->line, std::nullopt,
          where + ": " + std::to_string(value.value) + " is not above 0");
      return std::nullopt;
    }
    return value.value;
  }

  // REQUIRES: the annotation reader accepted the tree, so the object has
  // a name and a well-formed box.
  void check_object(size_t index, size_t number) {
    const XmlElement& obj = tree_.element(index);
    const XmlElement& name = *tree_.find(obj, "name");
    const XmlElement& bbox = *tree_.find(obj, "bndbox");
    // The order matters: check_inside() takes even places as x and odd ones as y, and reports the
    // first corner outside in this order.
    Corner corners[4] = {{"xmin", nullptr, 0},
                         {"ymin", nullptr, 0},
                         {"xmax", nullptr, 0},
                         {"ymax", nullptr, 0}};
    for (Corner& c : corners) {
      c.element = tree_.find(bbox, c.tag);
      // The status is not looked at, because the reader has already accepted this tree under the
      // same `fractions_`. Reading with another setting here would break that reliance.
      c.value = static_cast<int32_t>(
          parse_coordinate(*c.element->text, fractions_).value);
    }
    const Corner& xmin = corners[0];
    const Corner& ymin = corners[1];
    const Corner& xmax = corners[2];
    const Corner& ymax = corners[3];

    CheckedObject object;
    object.number = number;
    object.line = obj.line;
    // Corners are put in order here, so xmin 50 with xmax 10 gives a box from 10 to 50. The raw
    // values stay in `corners` for the reversed check below.
    object.box = {std::min(xmin.value, xmax.value),
                  std::min(ymin.value, ymax.value),
                  std::max(xmin.value, xmax.value),
                  std::max(ymin.value, ymax.value), name.text};
    const std::string what = "object " + std::to_string(number) + " " +
                             quoted(name.text.value_or(""));

    // An empty name is reported as that alone, never as an unknown label too. Without a list of
    // known labels no label is unknown; with an empty list every one is.
    if (!name.text) {
      add(FindingKind::kEmptyLabel, name.line, number,
          "object " + std::to_string(number) + ": empty <name>");
    } else if (known_labels_ &&
               std::find(known_labels_->begin(), known_labels_->end(),
                         *name.text) == known_labels_->end()) {
      add(FindingKind::kUnknownLabel, name.line, number,
          what + ": not among the known labels");
    }

    // Both axes share one finding, placed at the lower corner of the first reversed pair. xmin 50,
    // xmax 10, ymin 8, ymax 3 gives "xmin 50 > xmax 10, ymin 8 > ymax 3" at the line of xmin.
    // Equal corners are not reversed; they are the zero-size case that follows.
    std::vector<std::string> reversed;
    const XmlElement* reversed_at = nullptr;
    for (const auto& [low, high] :
         {std::pair{&xmin, &xmax}, std::pair{&ymin, &ymax}}) {
      if (low->value <= high->value) continue;
      if (!reversed_at) reversed_at = low->element;
      reversed.push_back(std::string(low->tag) + " " +
                         std::to_string(low->value) + " > " + high->tag + " " +
                         std::to_string(high->value));
    }
    if (reversed_at) {
      add(FindingKind::kReversedCorners, reversed_at->line, number,
          what + ": " + join(reversed));
    }

    const bool zero_width = xmin.value == xmax.value;
    const bool zero_height = ymin.value == ymax.value;
    if (zero_width || zero_height) {
      std::string message = what + ": zero ";
      if (zero_width && zero_height) {
        message += "width and height";
      } else if (zero_width) {
        message += "width (xmin = xmax = " + std::to_string(xmin.value) + ")";
      } else {
        message += "height (ymin = ymax = " + std::to_string(ymin.value) + ")";
      }
      add(FindingKind::kEmptyBox, bbox.line, number, message);
    }

    if (facts_.size_known()) check_inside(corners, object.box, what, number);
    // Must come before the move below, which would leave the object's label empty-handed for the
    // key.
    check_duplicate(object, what);
    result_.objects.push_back(std::move(object));
  }

  // A box may touch the picture's far edge: VOC corners count pixels from
  // 1, so xmax = width is the last column.
  void check_inside(const Corner (&corners)[4], const LabeledBox& box,
                    const std::string& what, size_t number) {
    const int64_t width = facts_.width();
    const int64_t height = facts_.height();
    std::vector<std::string> outside;
    // First in the order of `corners`, which need not be the topmost in the file.
    const XmlElement* first = nullptr;
    for (int k = 0; k < 4; ++k) {
      const Corner& c = corners[k];
      const bool is_x = k % 2 == 0;
      const int64_t limit = is_x ? width : height;
      std::string fault;
      // With a width of 100, an x of 0 or 100 passes and 101 gives "xmax 101 > width 100". The raw
      // corners are tested so that the message names the tag that holds the value.
      if (c.value < 0) {
        fault = std::string(c.tag) + " " + std::to_string(c.value) + " < 0";
      } else if (c.value > limit) {
        fault = std::string(c.tag) + " " + std::to_string(c.value) + " > " +
                (is_x ? "width " : "height ") + std::to_string(limit);
      } else {
        continue;
      }
      if (!first) first = c.element;
      outside.push_back(fault);
    }
    if (!first) return;
    // Uses the ordered box, so reversed corners do not upset the answer. With a width of 100, x
    // from 90 to 120 is partly outside and x from 101 to 120 wholly.
    const bool wholly =
        box.xmax < 0 || box.ymax < 0 || box.xmin > width || box.ymin > height;
    add(FindingKind::kBoxOutsidePicture, first->line, number,
        what + ": " + join(outside) +
            (wholly ? " (wholly outside the picture)"
                    : " (partly outside the picture)"));
  }

  void check_duplicate(const CheckedObject& object, const std::string& what) {
    const LabeledBox& box = object.box;
    // The key is 16 bytes of corners, one byte telling whether there is a label, then the label.
    // The fixed length of the first 17 bytes keeps different boxes from sharing a key, and the
    // flag keeps a missing label apart from an empty string. Corners are the ordered ones, so a
    // box and its reversed twin count as duplicates.
    std::string key(sizeof(int32_t) * 4 + 1, '\0');
    const int32_t values[4] = {box.xmin, box.ymin, box.xmax, box.ymax};
    std::memcpy(key.data(), values, sizeof values);
    key.back() = box.label_name ? 1 : 0;
    if (box.label_name) key += *box.label_name;
    // try_emplace leaves an existing entry alone, so a third copy is reported against the first
    // object, not the second.
    const auto [seen, fresh] = first_with_box_.try_emplace(key, object.number);
    if (fresh) return;
    add(FindingKind::kDuplicateBox, object.line, object.number,
        what + ": same label and corners as object " +
            std::to_string(seen->second));
  }

  static std::string join(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
      if (!text.empty()) text += ", ";
      text += part;
    }
    return text;
  }

  void add(FindingKind kind, std::optional<int> line,
           std::optional<size_t> object, std::string message) {
    result_.findings.push_back(
        {kind, file_, line, picture_, object, std::move(message)});
  }

  const XmlTree& tree_;
  const std::string& file_;
  const std::string& picture_;
  const PictureFacts& facts_;
  const std::optional<std::vector<std::string>>& known_labels_;
  const FractionReading fractions_;
  AnnotationCheck& result_;
  // Box and label of an object, to the first object that has them.
  std::unordered_map<std::string, size_t> first_with_box_;
};

}  // namespace

// Rethrows the stored exception to get at its message; one that is not an Error passes through to
// the caller.
Finding malformed_finding(const std::exception_ptr& error,
                          const std::string& xml_in_file,
                          const std::string& picture) {
  Finding finding{FindingKind::kMalformedAnnotation,
                  xml_in_file,
                  std::nullopt,
                  picture,
                  std::nullopt,
                  ""};
  std::string message;
  try {
    std::rethrow_exception(error);
  } catch (const Error& e) {
    message = e.what();
  }
  // Every message of the reader begins "FILE: ", "FILE:LINE: " or
  // "FILE:LINE:COLUMN: "; the line moves into the finding, the column
  // stays in the message.
  message = after(message, xml_in_file + ":");
  // Reads digits that end in a colon and moves `at` past the colon. On anything else `at` stays
  // put, so the text remains in the message.
  const auto number = [&](size_t& at) -> std::optional<int> {
    size_t end = at;
    while (end < message.size() && message[end] >= '0' && message[end] <= '9') {
      ++end;
    }
    // Nine digits at most keep the value within an int, so std::stoi cannot throw out of range.
    if (end == at || end >= message.size() || message[end] != ':' ||
        end - at > 9) {
      return std::nullopt;
    }
    const int value = std::stoi(message.substr(at, end - at));
    at = end + 1;
    return value;
  };
  size_t at = 0;
  finding.line = number(at);
  std::optional<int> column;
  if (finding.line) column = number(at);
  if (at < message.size() && message[at] == ' ') ++at;
  finding.message = message.substr(at);
  if (column) finding.message += " (column " + std::to_string(*column) + ")";
  return finding;
}

AnnotationCheck check_annotation(
    const XmlTree& tree, const std::string& xml_in_file,
    const std::string& picture, const PictureFacts& facts,
    const std::optional<std::vector<std::string>>& known_labels,
    FractionReading fractions) {
  AnnotationCheck result;
  BoxChoice choice;
  choice.fractions = fractions;
  try {
    // The reader decides what ends a marking run, and says why.
    annotation_boxes_from_tree(tree, xml_in_file, choice);
  } catch (const AnnotationError&) {
    result.malformed = true;
    result.findings.push_back(
        malformed_finding(std::current_exception(), xml_in_file, picture));
    // A second reading, tried only when fractions are refused: if it succeeds, fractions were the
    // sole obstacle. Only the kind of the finding just added changes; its line and message stay
    // the reader's.
    if (fractions == FractionReading::kRefused &&
        reads_with_fractions(tree, xml_in_file)) {
      result.findings.back().kind = FindingKind::kFractionalCoordinates;
    }
    return result;
  }
  Checker checker(tree, xml_in_file, picture, facts, known_labels, fractions,
                  result);
  checker.check_size();
  checker.check_objects();
  return result;
}

}  // namespace quillbox
