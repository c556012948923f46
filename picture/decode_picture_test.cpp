#include "picture/decode_picture.h"

#include <cstdio>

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

// What the name comes to mean after the check is never decoded: a file
// put in its place is not seen, and contents rewritten in place are
// refused unless still the picture checked.
TEST(DecodePicture, DecodesOnlyTheFileThatWasChecked) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/x.jpg";
  const std::string other = dir.path() + "/other";
  const cv::Mat checked = testing::scene_picture(40, 30);
  const std::string jpeg = testing::encoded_picture(checked, ".jpg");
  const std::string png = testing::encoded_picture(checked, ".png");
  const std::string dicom = std::string(128, '\0') + "DICM";
  const std::string bigger =
      testing::encoded_picture(testing::scene_picture(400, 300), ".jpg");
  struct Case {
    const char* what;
    std::string checked;  // the file's bytes when it is checked
    std::string swapped;  // then in its place
    bool in_place;        // written into the checked file, not renamed
    bool decoded;         // the checked picture comes out
  } const kCases[] = {
      {"JPEG, renamed over by a DICOM file", jpeg, dicom, false, true},
      {"JPEG, renamed over by a bigger JPEG", jpeg, bigger, false, true},
      {"PNG, renamed over by a DICOM file", png, dicom, false, true},
      {"JPEG, rewritten as a DICOM file", jpeg, dicom, true, false},
      {"JPEG, rewritten as a bigger JPEG", jpeg, bigger, true, false},
      {"PNG, rewritten as a JPEG", png, jpeg, true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    testing::write_file(path, c.checked);
    const cv::Mat expected = cv::imread(path);
    const OpenedPicture file = open_picture(path);
    ASSERT_TRUE(file.check.info);
    if (c.in_place) {
      testing::write_file(path, c.swapped);
    } else {
      testing::write_file(other, c.swapped);
      ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
    }
    const cv::Mat im = decode_picture(file, path);
    ASSERT_EQ(im.empty(), !c.decoded);
    if (im.empty()) continue;
    ASSERT_EQ(im.size(), expected.size());
    EXPECT_EQ(cv::norm(im, expected, cv::NORM_INF), 0);
  }
}

}  // namespace
}  // namespace quillbox
