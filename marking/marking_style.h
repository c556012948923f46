// The look of everything drawn onto a picture: colours, font and sizes.
// The defaults are the run's fixed style; each of its numbers is written
// here only.
#ifndef QUILLBOX_MARKING_MARKING_STYLE_H_
#define QUILLBOX_MARKING_MARKING_STYLE_H_

#include <memory>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "marking/label_colors.h"

namespace quillbox {

struct MarkingStyle {
  cv::Scalar label_color{0, 0, 255};  // BGR: red, for chosen labels
  cv::Scalar other_color{255, 0, 0};  // BGR: blue, for the other labels
  int font = cv::FONT_HERSHEY_SIMPLEX;
  // When set, every box is drawn in its label's colour, chosen label or
  // not (a box without label in that of ""); the two colours above then
  // serve the notices only.
  std::shared_ptr<const LabelColors> label_colors;

  // A box: its outline, then its caption, whose baseline starts
  // caption_rise pixels above the box's top-left corner.
  int outline_thickness = 2;
  double caption_scale = 1;
  int caption_thickness = 2;
  int caption_rise = 10;

  // A notice, in label_color at the same place on every picture.
  cv::Point notice_origin{50, 100};
  double notice_scale = 2;
  int notice_thickness = 5;
};

}  // namespace quillbox

#endif  // QUILLBOX_MARKING_MARKING_STYLE_H_
