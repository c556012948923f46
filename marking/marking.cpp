#include "marking/marking.h"

#include <limits>
#include <string>

#include <opencv2/imgproc.hpp>

namespace quillbox {
namespace {

constexpr int kOutlineThickness = 2;
constexpr double kCaptionScale = 1;
constexpr int kCaptionThickness = 2;
constexpr int kCaptionRise = 10;
const cv::Point kNoticeOrigin{50, 100};
constexpr double kNoticeScale = 2;
constexpr int kNoticeThickness = 5;

// y of the caption's baseline, 10 pixels above the box. For a top edge
// within 10 of the lowest int value that lies outside the int range; such
// a caption is two billion pixels above any picture and cannot show, so
// the lowest value stands in for it.
int caption_baseline(int32_t ymin) {
  const int64_t y = static_cast<int64_t>(ymin) - kCaptionRise;
  return y < std::numeric_limits<int>::min() ? std::numeric_limits<int>::min()
                                             : static_cast<int>(y);
}

}  // namespace

void draw_labeled_box(cv::Mat& im, const LabeledBox& box,
                      const cv::Scalar& colour, const RunSettings& settings) {
  cv::rectangle(im, cv::Point(box.xmin, box.ymin),
                cv::Point(box.xmax, box.ymax), colour, kOutlineThickness);
  const std::string caption = box.label_name ? *box.label_name : "None";
  cv::putText(im, caption, cv::Point(box.xmin, caption_baseline(box.ymin)),
              settings.font, kCaptionScale, colour, kCaptionThickness);
}

void stamp_notice(cv::Mat& im, std::string_view text,
                  const RunSettings& settings) {
  cv::putText(im, std::string(text), kNoticeOrigin, settings.font, kNoticeScale,
              settings.label_color, kNoticeThickness);
}

}  // namespace quillbox
