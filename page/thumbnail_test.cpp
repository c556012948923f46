#include "page/thumbnail.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "picture/jpeg_turbo.h"
#include "tests/test_dataset.h"
#include "tests/test_pictures.h"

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

// The planes the run has after encoding `im`.
YccPlanes planes_of(const cv::Mat& im) {
  YccPlanes planes;
  EXPECT_TRUE(encode_jpeg_turbo(im, &planes, preview_factor(im.size())));
  return planes;
}

// The thumbnail of `im` made as a run makes it (from the planes its
// encoding computed) and as one is made without them.
struct Thumbnails {
  cv::Mat from_planes, from_picture;
};
Thumbnails thumbnails_of(const cv::Mat& im) {
  return {decoded(make_thumbnail(im, planes_of(im), "p.jpg")),
          decoded(make_thumbnail(im, YccPlanes{}, "p.jpg"))};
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
    const Thumbnails thumbs = thumbnails_of(im);
    for (const cv::Mat& thumb : {thumbs.from_planes, thumbs.from_picture}) {
      EXPECT_EQ(thumb.cols, c.thumb_width) << c.width << "x" << c.height;
      EXPECT_EQ(thumb.rows, c.thumb_height) << c.width << "x" << c.height;
    }
  }
}

// Shrinking the coded planes gives the picture shrunk: a photo-like scene
// of odd sizes and factors 2, 3 and 4.
TEST(Thumbnail, FromThePlanesAsFromThePicture) {
  for (const cv::Size size : {cv::Size(500, 375), cv::Size(1003, 757),
                              cv::Size(771, 385), cv::Size(390, 1201)}) {
    const Thumbnails thumbs =
        thumbnails_of(testing::scene_picture(size.width, size.height));
    ASSERT_EQ(thumbs.from_planes.size(), thumbs.from_picture.size()) << size;
    cv::Mat difference;
    cv::absdiff(thumbs.from_planes, thumbs.from_picture, difference);
    EXPECT_LT(cv::mean(difference)[0], 1.5) << size;
    // Both are rounded differently, and their last blocks are filled out
    // differently for the coding: their pixels differ a little inside and
    // more at the edges.
    const cv::Rect inner(0, 0, difference.cols - 16, difference.rows - 16);
    EXPECT_LE(cv::norm(difference(inner), cv::NORM_INF), 32) << size;
  }
}

TEST(Thumbnail, KeepsTheDrawnOutlinesAndLeavesThePictureAlone) {
  cv::Mat im(375, 500, CV_8UC3, cv::Scalar(128, 128, 128));
  cv::rectangle(im, cv::Point(100, 100), cv::Point(300, 250),
                cv::Scalar(0, 0, 255), 2);
  const cv::Mat before = im.clone();
  const Thumbnails thumbs = thumbnails_of(im);
  EXPECT_EQ(cv::norm(im, before, cv::NORM_INF), 0);
  for (const cv::Mat& thumb : {thumbs.from_planes, thumbs.from_picture}) {
    // at(row, column), in the thumbnail's half-size pixels.
    EXPECT_TRUE(is_reddish(thumb.at<cv::Vec3b>(87, 50)));   // left edge
    EXPECT_TRUE(is_reddish(thumb.at<cv::Vec3b>(50, 100)));  // top edge
    EXPECT_TRUE(is_grey(thumb.at<cv::Vec3b>(87, 100)));     // inside
  }
}

}  // namespace
}  // namespace quillbox
