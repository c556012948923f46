/*
 * Checks the coding details and the orientation taken from JPEG headers. Two tests write generated
 * pictures to a temporary file, read them through read_picture_info() and hold the result against
 * the options used and the size cv::imread gives. The third passes hand-built TIFF bytes straight
 * to exif_payload_orientation(), which allows truncated and inconsistent directories without a
 * whole JPEG around them.
 */
#include "picture/jpeg_header.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "tests/test_dataset.h"
#include "tests/test_pictures.h"

namespace quillbox {
namespace {

using testing::JpegOptions;
using Process = JpegCoding::Process;
using Colour = JpegCoding::Colour;

TEST(JpegHeader, TellsTheCoding) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/p.jpg";
  const cv::Mat im = testing::scene_picture(40, 24);
  struct Case {
    const char* what;
    JpegOptions options;
    Process process;
    // Independent of the process: the case with a scan per component is sequential and still has
    // several scans.
    bool arithmetic, multiple_scans;
    Colour colour;
    // One entry per component, in the header's order. {2, 2} followed by two {1, 1} means the
    // chroma planes have half the luma's resolution in both directions.
    std::vector<JpegCoding::Sampling> sampling;
  } const kCases[] = {
      {"baseline 4:2:0",
       {},
       Process::kSequential,
       false,
       false,
       Colour::kYCbCr,
       {{2, 2}, {1, 1}, {1, 1}}},
      {"4:4:4",
       {.h_sampling = 1, .v_sampling = 1},
       Process::kSequential,
       false,
       false,
       Colour::kYCbCr,
       {{1, 1}, {1, 1}, {1, 1}}},
      {"4:2:2 with restart markers",
       {.restart_rows = 1, .v_sampling = 1},
       Process::kSequential,
       false,
       false,
       Colour::kYCbCr,
       {{2, 1}, {1, 1}, {1, 1}}},
      {"progressive",
       {.progressive = true},
       Process::kProgressive,
       false,
       true,
       Colour::kYCbCr,
       {{2, 2}, {1, 1}, {1, 1}}},
      {"arithmetic",
       {.arithmetic = true},
       Process::kSequential,
       true,
       false,
       Colour::kYCbCr,
       {{2, 2}, {1, 1}, {1, 1}}},
      {"arithmetic progressive",
       {.progressive = true, .arithmetic = true},
       Process::kProgressive,
       true,
       true,
       Colour::kYCbCr,
       {{2, 2}, {1, 1}, {1, 1}}},
      {"a scan per component",
       {.separate_scans = true},
       Process::kSequential,
       false,
       true,
       Colour::kYCbCr,
       {{2, 2}, {1, 1}, {1, 1}}},
      {"grey",
       {.grey = true, .h_sampling = 1, .v_sampling = 1},
       Process::kSequential,
       false,
       false,
       Colour::kGrey,
       {{1, 1}}},
      {"CMYK",
       {.cmyk = true, .h_sampling = 1, .v_sampling = 1},
       Process::kSequential,
       false,
       false,
       Colour::kCmyk,
       {{1, 1}, {1, 1}, {1, 1}, {1, 1}}},
  };
  for (const Case& c : kCases) {
    testing::write_file(path, testing::libjpeg_picture(im, c.options));
    const PictureCheck check = read_picture_info(path);
    // Fatal, since the next line dereferences check.info.
    ASSERT_TRUE(check.info) << c.what << ": " << check.refusal;
    const JpegCoding& coding = check.info->jpeg;
    EXPECT_EQ(coding.process, c.process) << c.what;
    EXPECT_EQ(coding.arithmetic, c.arithmetic) << c.what;
    EXPECT_EQ(coding.multiple_scans, c.multiple_scans) << c.what;
    EXPECT_EQ(coding.colour, c.colour) << c.what;
    EXPECT_EQ(coding.precision, 8) << c.what;
    // Fatal as well: the loop below indexes both vectors up to the expected length.
    ASSERT_EQ(coding.sampling.size(), c.sampling.size()) << c.what;
    for (size_t k = 0; k < c.sampling.size(); ++k) {
      EXPECT_EQ(coding.sampling[k].horizontal, c.sampling[k].horizontal);
      EXPECT_EQ(coding.sampling[k].vertical, c.sampling[k].vertical);
    }
    // A full decode shows that the library accepts the whole file, not just its header.
    EXPECT_EQ(cv::imread(path).size(), cv::Size(40, 24)) << c.what;
  }
}

TEST(JpegHeader, OrientationIsTheOneTheLibraryApplies) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/p.jpg";
  const std::string plain =
      testing::libjpeg_picture(testing::scene_picture(40, 24), {});
  // 0 and 9 lie just outside the valid range: the header reader must report them unchanged, while
  // imread leaves the picture at 40x24.
  for (int orientation = 0; orientation <= 9; ++orientation) {
    testing::write_file(path,
                        testing::with_exif_orientation(plain, orientation));
    const PictureCheck check = read_picture_info(path);
    ASSERT_TRUE(check.info);
    EXPECT_EQ(check.info->orientation, orientation);
    // Orientations 5 to 8 include a transposition, which swaps width and height. 2 to 4 only flip,
    // so the size cannot tell them from 1.
    const bool turned = orientation >= 5 && orientation <= 8;
    EXPECT_EQ(cv::imread(path).size(),
              turned ? cv::Size(24, 40) : cv::Size(40, 24))
        << orientation;
  }
}

// With the directory at offset 8, its entry count takes bytes 8 and 9, the first entry starts at
// 10 and that entry's value at 18. The "value cut off" data is 19 bytes long, so the 16-bit read
// at 18 fails and the result is 1. In the broken string cases the string claims 255 bytes at
// offset 240 of a 34-byte block, so only an orientation entry placed before it counts.
TEST(JpegHeader, ExifReadLikeTheLibrary) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    // The literals below need their s suffix: built from a plain char pointer, the string would
    // end at the first zero byte.
    std::string tiff;
    int orientation;
  } const kCases[] = {
      {"big-endian",
       "MM\x00\x2a\x00\x00\x00\x08\x00\x01\x01\x12\x00\x03\x00"
       "\x00\x00\x01\x00\x03\x00\x00"s,
       3},
      {"no orientation entry",
       "II\x2a\x00\x08\x00\x00\x00\x01\x00\x0f\x01"
       "\x02\x00\x01\x00\x00\x00\x00\x00\x00\x00"s,
       1},
      {"wrong mark",
       "II\x2b\x00\x08\x00\x00\x00\x01\x00\x12\x01\x03\x00"
       "\x01\x00\x00\x00\x06\x00\x00\x00"s,
       1},
      {"value cut off",
       "II\x2a\x00\x08\x00\x00\x00\x01\x00\x12\x01\x03\x00"
       "\x01\x00\x00\x00\x06"s,
       1},
      // An entry the library cannot read ends the directory; what came
      // before it counts.
      {"orientation, then a broken string",
       "II\x2a\x00\x08\x00\x00\x00\x02\x00\x12\x01\x03\x00\x01\x00\x00\x00"
       "\x08\x00\x00\x00\x0f\x01\x02\x00\xff\x00\x00\x00\xf0\x00\x00\x00"s,
       8},
      {"a broken string, then orientation",
       "II\x2a\x00\x08\x00\x00\x00\x02\x00\x0f\x01\x02\x00\xff\x00\x00\x00"
       "\xf0\x00\x00\x00\x12\x01\x03\x00\x01\x00\x00\x00\x08\x00\x00\x00"s,
       1},
      {"empty", "", 1},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(exif_payload_orientation(
                  reinterpret_cast<const unsigned char*>(c.tiff.data()),
                  c.tiff.size()),
              c.orientation)
        << c.what;
  }
}

}  // namespace
}  // namespace quillbox
