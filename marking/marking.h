// Drawing boxes with captions, and stamping notices, onto a picture in a
// MarkingStyle.
#ifndef QUILLBOX_MARKING_MARKING_H_
#define QUILLBOX_MARKING_MARKING_H_

#include <string_view>

#include <opencv2/core.hpp>

#include "annotation/labeled_box.h"
#include "marking/marking_style.h"

namespace quillbox {

// Draws the outline of `box` and then its caption, with its baseline
// starting style.caption_rise pixels above the box's top-left corner, both
// in `colour` and clipped to the picture; a box without a label is
// captioned "None". Nothing is clamped or moved into the picture.
// REQUIRES: `im` is a decoded picture (not empty).
// The image library's errors (cv::Exception) pass through.
void draw_labeled_box(cv::Mat& im, const LabeledBox& box,
                      const cv::Scalar& colour, const MarkingStyle& style);

// The colour `box` is drawn in: its label's, when the style has label
// colours, else the style's label_color for a box of a chosen label
// (`chosen`) and other_color for the others.
cv::Scalar box_color(const LabeledBox& box, bool chosen,
                     const MarkingStyle& style);

// Draws `text` with its baseline starting at style.notice_origin, in the
// style's label colour, whatever the picture's size.
// REQUIRES: `im` is a decoded picture (not empty).
void stamp_notice(cv::Mat& im, std::string_view text,
                  const MarkingStyle& style);

}  // namespace quillbox

#endif  // QUILLBOX_MARKING_MARKING_H_
