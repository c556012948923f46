/*
 * Encodes one drawn picture with encode_jpeg() and compares the result byte for byte with the file
 * cv::imwrite makes of it, so even a difference that leaves the picture looking the same fails.
 */
#include "run/picture_file.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "tests/test_dataset.h"

namespace quillbox {
namespace {

TEST(PictureFile, EncodesTheBytesThatImwriteWrites) {
  testing::TempDir dir;
  cv::Mat im(90, 120, CV_8UC3, cv::Scalar(10, 200, 30));
  cv::circle(im, {60, 45}, 30, cv::Scalar(250, 20, 90), -1);
  const std::string path = dir.path() + "/a.jpg";
  ASSERT_TRUE(cv::imwrite(path, im));
  const EncodedBytes bytes = encode_jpeg(im, path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), testing::read_file(path));
}

}  // namespace
}  // namespace quillbox
