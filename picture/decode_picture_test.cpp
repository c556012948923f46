/*
 * Checks that read_picture() gives either pixels or a refusal, by writing each case's bytes to one
 * temporary file and comparing what decodes with cv::imread's result for that file.
 */
#include "picture/decode_picture.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "tests/test_dataset.h"
#include "tests/test_pictures.h"

namespace quillbox {
namespace {

TEST(ReadPicture, GivesThePictureOrWhyThereIsNone) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/p.jpg";
  const cv::Mat im = testing::scene_picture(30, 20);
  const std::string png = testing::encoded_picture(im, ".png");
  // A sound header over data that does not decode.
  std::string broken = png;
  // Spares the first 40 bytes, which hold the PNG signature (8) and the IHDR chunk (25), and the
  // 12 bytes of the closing IEND chunk.
  for (size_t k = 40; k < broken.size() - 12; ++k) broken[k] = '\x55';
  struct Case {
    const char* what;
    std::string bytes;
    std::string refusal;  // empty: decoded
  } const kCases[] = {
      {"PNG", png, ""},
      {"header, then garbage", broken, "cannot decode the picture"},
      {"DICOM", std::string(128, '\0') + "DICM",
       "a DICOM file, not a picture format this run decodes"},
  };
  for (const Case& c : kCases) {
    testing::write_file(path, c.bytes);
    const Picture picture = read_picture(path);
    EXPECT_EQ(picture.refusal, c.refusal) << c.what;
    EXPECT_EQ(picture.im.empty(), !c.refusal.empty()) << c.what;
    if (picture.im.empty()) continue;
    const cv::Mat library = cv::imread(path);
    ASSERT_EQ(picture.im.size(), library.size());
    // NORM_INF is the largest absolute difference, so 0 means identical samples; it needs equal
    // sizes, hence the assertion before it.
    EXPECT_EQ(cv::norm(picture.im, library, cv::NORM_INF), 0) << c.what;
  }
  EXPECT_EQ(read_picture(dir.path() + "/gone.jpg").refusal,
            "cannot open the picture: No such file or directory");
}

}  // namespace
}  // namespace quillbox
