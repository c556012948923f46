#include "page/thumbnail.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "tests/test_dataset.h"

namespace quillbox {
namespace {

using testing::is_grey;

// A one-pixel line keeps its hue but not its full strength once the JPEG
// encoder has averaged the colour of neighbouring pixels.
bool is_reddish(const cv::Vec3b& p) {
  return p[2] > p[1] + 80 && p[2] > p[0] + 80;
}

cv::Mat decoded(const std::vector<unsigned char>& jpeg) {
  return cv::imdecode(jpeg, cv::IMREAD_COLOR);
}

TEST(Thumbnail, ShrinksByAWholeFactorToAbout256) {
  struct Case {
    int width, height, thumb_width, thumb_height;
  } const kCases[] = {
      {500, 375, 250, 187},  // VOC's usual size: half, the odd row left out
      {375, 500, 187, 250}, {4000, 3000, 250, 187},  // factor 16
      {640, 480, 213, 160},                          // 2.5 rounds up to 3
      {383, 200, 383, 200},                          // small enough as it is
      {120, 90, 120, 90},   {2000, 3, 250, 1},       // never empty
  };
  for (const Case& c : kCases) {
    const cv::Mat im(c.height, c.width, CV_8UC3, cv::Scalar(128, 128, 128));
    const cv::Mat thumb = decoded(make_thumbnail(im, "p.jpg"));
    EXPECT_EQ(thumb.cols, c.thumb_width) << c.width << "x" << c.height;
    EXPECT_EQ(thumb.rows, c.thumb_height) << c.width << "x" << c.height;
  }
}

TEST(Thumbnail, KeepsTheDrawnOutlinesAndLeavesThePictureAlone) {
  cv::Mat im(375, 500, CV_8UC3, cv::Scalar(128, 128, 128));
  cv::rectangle(im, cv::Point(100, 100), cv::Point(300, 250),
                cv::Scalar(0, 0, 255), 2);
  const cv::Mat before = im.clone();
  const cv::Mat thumb = decoded(make_thumbnail(im, "p.jpg"));
  EXPECT_EQ(cv::norm(im, before, cv::NORM_INF), 0);
  // at(row, column), in the thumbnail's half-size pixels.
  EXPECT_TRUE(is_reddish(thumb.at<cv::Vec3b>(87, 50)));   // left edge
  EXPECT_TRUE(is_reddish(thumb.at<cv::Vec3b>(50, 100)));  // top edge
  EXPECT_TRUE(is_grey(thumb.at<cv::Vec3b>(87, 100)));     // inside
}

}  // namespace
}  // namespace quillbox
