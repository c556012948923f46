// Drawing boxes with captions, and stamping notices, onto a picture in the
// run's fixed style (Hershey simplex font, whole-number sizes).
#ifndef QUILLBOX_MARKING_MARKING_H_
#define QUILLBOX_MARKING_MARKING_H_

#include <string_view>

#include <opencv2/core.hpp>

#include "annotation/labeled_box.h"
#include "run/run_settings.h"

namespace quillbox {

// Draws the outline of `box` (thickness 2) and then its caption (scale 1,
// thickness 2) with its baseline starting 10 pixels above the box's
// top-left corner, both in `colour` and clipped to the picture; a box
// without a label is captioned "None". Nothing is clamped or moved into
// the picture.
// REQUIRES: `im` is a decoded picture (not empty).
// The image library's errors (cv::Exception) pass through.
void draw_labeled_box(cv::Mat& im, const LabeledBox& box,
                      const cv::Scalar& colour, const RunSettings& settings);

// Draws `text` with its baseline starting at (50, 100), scale 2, thickness
// 5, in the settings' label colour, whatever the picture's size.
// REQUIRES: `im` is a decoded picture (not empty).
void stamp_notice(cv::Mat& im, std::string_view text,
                  const RunSettings& settings);

}  // namespace quillbox

#endif  // QUILLBOX_MARKING_MARKING_H_
