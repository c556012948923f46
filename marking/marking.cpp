#include "marking/marking.h"

#include <limits>
#include <string>

#include <opencv2/imgproc.hpp>

namespace quillbox {
namespace {

// y of the caption's baseline, `rise` pixels above the box. For a top edge
// within `rise` of the lowest int value that lies outside the int range; such
// a caption is two billion pixels above any picture and cannot show, so
// the lowest value stands in for it.
int caption_baseline(int32_t ymin, int rise) {
  const int64_t y = static_cast<int64_t>(ymin) - rise;
  return y < std::numeric_limits<int>::min() ? std::numeric_limits<int>::min()
                                             : static_cast<int>(y);
}

}  // namespace

void draw_labeled_box(cv::Mat& im, const LabeledBox& box,
                      const cv::Scalar& colour, const MarkingStyle& style) {
  cv::rectangle(im, cv::Point(box.xmin, box.ymin),
                cv::Point(box.xmax, box.ymax), colour, style.outline_thickness);
  const std::string caption = box.label_name ? *box.label_name : "None";
  const cv::Point origin(box.xmin,
                         caption_baseline(box.ymin, style.caption_rise));
  cv::putText(im, caption, origin, style.font, style.caption_scale, colour,
              style.caption_thickness);
}

cv::Scalar box_color(const LabeledBox& box, bool chosen,
                     const MarkingStyle& style) {
  if (style.label_colors) {
    return style.label_colors->color_of(box.label_name.value_or(""));
  }
  return chosen ? style.label_color : style.other_color;
}

void stamp_notice(cv::Mat& im, std::string_view text,
                  const MarkingStyle& style) {
  cv::putText(im, std::string(text), style.notice_origin, style.font,
              style.notice_scale, style.label_color, style.notice_thickness);
}

}  // namespace quillbox
