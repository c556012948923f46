// What reading one annotation reached, for a caller that shows the
// reader's state after the run (the Python module publishes it).
#ifndef QUILLBOX_ANNOTATION_ANNOTATION_TRACE_H_
#define QUILLBOX_ANNOTATION_ANNOTATION_TRACE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "annotation/labeled_box.h"

namespace quillbox {

// Each member is the last value the reading gave it, and stays unset while
// the reading has not reached it; a failed reading leaves what it reached
// before the failure. Elements are indices into the tree that was read.
struct AnnotationTrace {
  // The root's "object" children were found; from then on both box lists
  // hold the boxes appended so far.
  bool objs_reached = false;
  std::optional<size_t> obj;  // the last object reached
  // The text of its name element; the inner nullopt is an empty name.
  std::optional<std::optional<std::string>> label_name;
  std::optional<size_t> bbox;  // the last object's bndbox element
  // The last box read whole, its corners ordered (whether kept or not).
  std::optional<LabeledBox> box;
  // The corners (xmin, ymin, xmax, ymax, margin applied) read of an object
  // whose box was not finished: the reading failed after them. Empty once
  // the box is read whole.
  std::array<std::optional<int32_t>, 4> unfinished_corners;
  std::vector<LabeledBox> label_bboxes;
  std::vector<LabeledBox> other_bboxes;
};

}  // namespace quillbox

#endif  // QUILLBOX_ANNOTATION_ANNOTATION_TRACE_H_
