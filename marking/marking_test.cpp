/*
 * Draws boxes and notices onto plain grey pictures and judges the result by its pixels. Some tests
 * probe single pixels or count a colour inside an area; others compare whole pictures, either with
 * the same OpenCV calls made directly or with an untouched grey picture. Exact colour matches work
 * because the default line type does not blend edges into the background.
 */
#include "marking/marking.h"

#include <limits>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace quillbox {
namespace {

const MarkingStyle kStyle;
// Pixel values in BGR order, equal to the default label_color and other_color of the style.
const cv::Vec3b kRed(0, 0, 255);
const cv::Vec3b kBlue(255, 0, 0);
const cv::Vec3b kGrey(128, 128, 128);

cv::Mat grey(int width = 320, int height = 240) {
  // cv::Mat takes rows before columns, hence height first.
  return cv::Mat(height, width, CV_8UC3, cv::Scalar::all(128));
}

bool equal(const cv::Mat& a, const cv::Mat& b) {
  // The sizes are compared first because cv::norm() throws for pictures of different sizes.
  // NORM_INF is the largest difference in any channel, so 0 means identical pixels.
  return a.size() == b.size() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Number of pixels of `colour` inside `area`.
int count(const cv::Mat& im, cv::Rect area, const cv::Vec3b& colour) {
  int n = 0;
  // at() does not check its range in a release build, so the area is first cut down to the
  // picture; one wholly outside becomes empty and counts 0.
  area &= cv::Rect(0, 0, im.cols, im.rows);
  for (int y = area.y; y < area.br().y; ++y) {
    for (int x = area.x; x < area.br().x; ++x)
      n += im.at<cv::Vec3b>(y, x) == colour;
  }
  return n;
}

TEST(Marking, BoxIsAnOutlineWithItsCaptionAboveTheTopLeftCorner) {
  cv::Mat im = grey();
  // The top edge lies at y = 60 and caption_rise is 10, which puts the caption's baseline at 50.
  draw_labeled_box(im, {40, 60, 200, 180, "dog"}, kStyle.label_color, kStyle);
  EXPECT_EQ(im.at<cv::Vec3b>(120, 40), kRed);    // left edge
  EXPECT_EQ(im.at<cv::Vec3b>(120, 200), kRed);   // right edge
  EXPECT_EQ(im.at<cv::Vec3b>(180, 120), kRed);   // bottom edge
  EXPECT_EQ(im.at<cv::Vec3b>(120, 120), kGrey);  // not filled
  // The caption sits on a baseline at y = 50, starting at x = 40.
  EXPECT_GT(count(im, {40, 25, 70, 26}, kRed), 20);
  // Columns 0 to 37 lie left of both the outline and the caption, which start at x = 40.
  EXPECT_EQ(count(im, {0, 0, 38, 58}, kRed), 0);
  EXPECT_EQ(count(im, {110, 53, 80, 5}, kRed), 0);  // past the g's tail
}

TEST(Marking, DrawsWhatTheLibraryDrawsForTheStyle) {
  cv::Mat im = grey();
  draw_labeled_box(im, {10, 40, 90, 120, "cat"}, kStyle.other_color, kStyle);
  cv::Mat expected = grey();
  // Plain numbers instead of kStyle's fields, so a changed default fails here. The caption's
  // baseline is 40 - 10 = 30.
  cv::rectangle(expected, {10, 40}, {90, 120}, cv::Scalar(255, 0, 0), 2);
  cv::putText(expected, "cat", {10, 30}, cv::FONT_HERSHEY_SIMPLEX, 1,
              cv::Scalar(255, 0, 0), 2);
  EXPECT_TRUE(equal(im, expected));

  cv::Mat notice = grey();
  stamp_notice(notice, "No Labels", kStyle);
  cv::Mat expected_notice = grey();
  cv::putText(expected_notice, "No Labels", {50, 100}, cv::FONT_HERSHEY_SIMPLEX,
              2, cv::Scalar(0, 0, 255), 5);
  EXPECT_TRUE(equal(notice, expected_notice));
}

TEST(Marking, BoxWithoutLabelIsCaptionedNone) {
  cv::Mat unnamed = grey();
  draw_labeled_box(unnamed, {30, 50, 100, 100, std::nullopt},
                   kStyle.label_color, kStyle);
  cv::Mat named = grey();
  draw_labeled_box(named, {30, 50, 100, 100, "None"}, kStyle.label_color,
                   kStyle);
  EXPECT_TRUE(equal(unnamed, named));
}

TEST(Marking, LaterBoxesLieOnTop) {
  cv::Mat im = grey();
  draw_labeled_box(im, {40, 60, 200, 180, "dog"}, kStyle.label_color, kStyle);
  draw_labeled_box(im, {40, 60, 120, 180, "cat"}, kStyle.other_color, kStyle);
  // Both boxes have their left edge at x = 40, where the second one wins; its right edge is at
  // 120, so the first one's at 200 stays red.
  EXPECT_EQ(im.at<cv::Vec3b>(120, 40), kBlue);  // shared left edge
  EXPECT_EQ(im.at<cv::Vec3b>(120, 200), kRed);
}

TEST(Marking, ShapesOutsideThePictureAreClippedNotMoved) {
  constexpr int kMin = std::numeric_limits<int32_t>::min();
  constexpr int kMax = std::numeric_limits<int32_t>::max();
  const LabeledBox kCases[] = {
      {-50, 5, 40, 30, "top"},           // caption baseline at y = -5
      {kMin, kMin, kMax, kMax, "huge"},  // the whole 32-bit plane
      {kMin, kMin, kMin, kMin, "far"},   // caption origin below the range
      {400, 300, 500, 400, "outside"},   // wholly off the picture
      {10, 10, 10, 10, "dot"},           // zero width and height
  };
  for (const LabeledBox& box : kCases) {
    cv::Mat im = grey(120, 90);
    // For these extreme boxes the point is that drawing returns without an exception and leaves
    // the picture's size alone.
    draw_labeled_box(im, box, kStyle.label_color, kStyle);
    EXPECT_EQ(im.size(), cv::Size(120, 90));
  }
  cv::Mat im = grey(120, 90);
  draw_labeled_box(im, kCases[0], kStyle.label_color, kStyle);
  EXPECT_EQ(im.at<cv::Vec3b>(30, 20), kRed);      // bottom edge shows
  // The top edge at y = 5 stays below rows 0 to 3, so red there could come from the caption only.
  EXPECT_EQ(count(im, {0, 0, 120, 4}, kRed), 0);  // caption is not moved in
  cv::Mat outside = grey(120, 90);
  draw_labeled_box(outside, kCases[3], kStyle.label_color, kStyle);
  EXPECT_TRUE(equal(outside, grey(120, 90)));
}

TEST(Marking, NoticeIsRedAtTheSamePlaceWhateverThePictureSize) {
  cv::Mat im = grey(640, 480);
  stamp_notice(im, "Missing XML", kStyle);
  // The baseline starts at (50, 100), so this area covers the first letter, which stands on row
  // 100.
  EXPECT_GT(count(im, {50, 60, 40, 40}, kRed), 100);
  EXPECT_EQ(count(im, {0, 0, 640, 50}, kRed), 0);
  EXPECT_EQ(count(im, {0, 125, 640, 355}, kRed), 0);

  cv::Mat tiny = grey(40, 40);
  // The notice starts right of and below a 40 by 40 picture, so nothing of it shows.
  stamp_notice(tiny, "Missing XML", kStyle);
  EXPECT_TRUE(equal(tiny, grey(40, 40)));
}

}  // namespace
}  // namespace quillbox
