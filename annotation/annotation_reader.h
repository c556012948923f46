// Turns one annotation file into the boxes to draw on its picture.
#ifndef QUILLBOX_ANNOTATION_ANNOTATION_READER_H_
#define QUILLBOX_ANNOTATION_ANNOTATION_READER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "annotation/labeled_box.h"
#include "annotation/xml_tree.h"
#include "run/run_settings.h"

namespace quillbox {

// Reads the annotation at `xml_in_file` and sorts its objects' boxes into
// chosen and other labels as `settings` (labels_to_draw,
// draw_other_labels, margin) say. Every object needs a name element and a
// well-formed box, even one whose box is then dropped.
// Throws FileSystemError (unreadable), AnnotationParseError (not
// well-formed) or AnnotationError (missing element, bad coordinate); there
// is no partial result.
AnnotationBoxes read_annotation_boxes(const std::string& xml_in_file,
                                      const RunSettings& settings);

// Told each value the reading gives its named state, in the order it gives
// them, for a caller that shows that state (the Python module does).
// Elements are indices into the tree being read. Every call is optional.
class AnnotationObserver {
 public:
  virtual ~AnnotationObserver() = default;
  // The root's "object" children, about to be read; both box lists are
  // empty from here on until boxes are appended.
  virtual void objs(const std::vector<size_t>& /*objs*/) {}
  virtual void obj(size_t /*obj*/) {}
  virtual void label_name(const std::optional<std::string>& /*label*/) {}
  virtual void bbox(size_t /*bbox*/) {}
  // `tag` is "xmin", "ymin", "xmax" or "ymax": first each value as read,
  // margin applied, then the ordered values.
  virtual void corner(std::string_view /*tag*/, int64_t /*value*/) {}
  // `box` was appended to label_bboxes (`chosen`) or to other_bboxes.
  virtual void appended(const LabeledBox& /*box*/, bool /*chosen*/) {}
};

// The same for a tree already parsed from `xml_in_file`, which here only
// names the file in errors. `observer`, when given, is told every value as
// it is reached, up to a failure.
AnnotationBoxes annotation_boxes_from_tree(
    const XmlTree& tree, const std::string& xml_in_file,
    const RunSettings& settings, AnnotationObserver* observer = nullptr);

}  // namespace quillbox

#endif  // QUILLBOX_ANNOTATION_ANNOTATION_READER_H_
