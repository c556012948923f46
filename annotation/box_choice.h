// Which boxes of an annotation are kept for drawing, and how far each is
// grown: what the annotation reader is told, and all it is told.
#ifndef QUILLBOX_ANNOTATION_BOX_CHOICE_H_
#define QUILLBOX_ANNOTATION_BOX_CHOICE_H_

#include <optional>
#include <string>
#include <vector>

#include "annotation/coordinate.h"

namespace quillbox {

struct BoxChoice {
  // nullopt: no labels named, every object is chosen. Otherwise the chosen
  // labels, compared as exact text; an absent label is never among them.
  std::optional<std::vector<std::string>> labels_to_draw;
  // Keep the boxes of the other labels (as other_bboxes) or drop them.
  bool draw_other_labels = true;
  // Pixels each box is grown by on every side (negative: shrunk).
  int margin = 0;
  // What a corner coordinate with a fraction is read as.
  FractionReading fractions = FractionReading::kRefused;
};

}  // namespace quillbox

#endif  // QUILLBOX_ANNOTATION_BOX_CHOICE_H_
