// The boxes that one annotation yields for drawing.
#ifndef QUILLBOX_ANNOTATION_LABELED_BOX_H_
#define QUILLBOX_ANNOTATION_LABELED_BOX_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillbox {

// One box to draw, in picture pixels, not clipped to the picture.
// Invariant: xmin <= xmax and ymin <= ymax.
struct LabeledBox {
  int32_t xmin = 0;
  int32_t ymin = 0;
  int32_t xmax = 0;
  int32_t ymax = 0;
  // The label exactly as the annotation holds it; nullopt when the
  // annotation's name element has no text.
  std::optional<std::string> label_name;

  bool operator==(const LabeledBox& other) const = default;
};

// The boxes of one annotation, each list in the document order of its
// objects: boxes of chosen labels, and boxes of the other labels (empty
// unless labels were named and other labels are drawn).
struct AnnotationBoxes {
  std::vector<LabeledBox> label_bboxes;
  std::vector<LabeledBox> other_bboxes;
};

}  // namespace quillbox

#endif  // QUILLBOX_ANNOTATION_LABELED_BOX_H_
