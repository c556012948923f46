/*
 * Tests read_picture_info() against real files and decode_cost_bytes() against hand-worked sums.
 * The file tests share one fixture: a case writes its bytes to the fixture's path, reads the
 * header back, and compares the info or the exact refusal text. Where a picture is accepted for
 * its size or orientation, cv::imread() decodes the same file, so the header reading is held to
 * what the image library does. The size limits are tested by patching sizes into the headers of
 * tiny pictures, so that no huge picture has to be made or decoded.
 */
#include "picture/picture_info.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "tests/test_dataset.h"
#include "tests/test_pictures.h"

namespace quillbox {
namespace {

using namespace std::string_literals;
using testing::encoded_picture;
using testing::JpegOptions;
using testing::libjpeg_picture;
using testing::scene_picture;

// The path ends in .jpg whatever a case writes to it, so these tests pass only if the format is
// told from the bytes and not from the name.
class PictureInfoTest : public ::testing::Test {
 protected:
  std::string write(const std::string& bytes) {
    testing::write_file(path_, bytes);
    return path_;
  }
  testing::TempDir dir_;
  // Must stay declared after dir_: members are initialised in order of declaration, and this one
  // calls dir_.path().
  std::string path_ = dir_.path() + "/p.jpg";
};

// Every admitted format and coding: the header gives the size that the
// decoder then decodes.
TEST_F(PictureInfoTest, HeaderSizeIsTheDecodedSize) {
  // The sides differ, so swapped width and height would show. Neither is a multiple of 8, so a
  // size rounded up to whole JPEG blocks (40x24) would show too.
  const cv::Mat im = scene_picture(37, 21);
  cv::Mat alpha, grey, deep;
  cv::cvtColor(im, alpha, cv::COLOR_BGR2BGRA);
  // Not all opaque, or the encoders leave the alpha channel out.
  alpha(cv::Rect(0, 0, 10, 10)).setTo(cv::Scalar(1, 2, 3, 100));
  cv::cvtColor(im, grey, cv::COLOR_BGR2GRAY);
  // 257 spreads 8 bits over the full 16-bit range: 255 * 257 = 65535.
  im.convertTo(deep, CV_16UC3, 257);
  const std::string plain = encoded_picture(im, ".jpg");
  // The altered JPEGs keep the first two bytes of plain, its start marker, and put segments behind
  // them. Literals with zero bytes need the s suffix, or they would end at the first zero. A
  // segment's length counts its own two bytes: 5 covers the length and "abc", while 0 and 1 are
  // shorter than the field itself and 2 is an empty segment.
  struct Case {
    const char* what;
    std::string bytes;
    PictureFormat format;
    int channels;
  } const kCases[] = {
      {"JPEG", plain, PictureFormat::kJpeg, 3},
      {"JPEG with a comment, fill bytes and stray bytes before the frame",
       plain.substr(0, 2) +
           "\xff\xfe\x00\x05"
           "abc"
           "junk\xff\xff"s +
           plain.substr(2),
       PictureFormat::kJpeg, 3},
      {"JPEG with segments shorter than their length field",
       plain.substr(0, 2) +
           "\xff\xe0\x00\x00\xff\xe1\x00\x01\xff\xfe\x00\x02"s +
           plain.substr(2),
       PictureFormat::kJpeg, 3},
      {"progressive JPEG",
       encoded_picture(im, ".jpg", {cv::IMWRITE_JPEG_PROGRESSIVE, 1}),
       PictureFormat::kJpeg, 3},
      {"arithmetic JPEG", libjpeg_picture(im, {.arithmetic = true}),
       PictureFormat::kJpeg, 3},
      {"CMYK JPEG", libjpeg_picture(im, {.cmyk = true}), PictureFormat::kJpeg,
       4},
      {"grey JPEG", libjpeg_picture(im, {.grey = true}), PictureFormat::kJpeg,
       1},
      {"PNG", encoded_picture(im, ".png"), PictureFormat::kPng, 3},
      {"PNG with alpha", encoded_picture(alpha, ".png"), PictureFormat::kPng,
       4},
      {"grey PNG", encoded_picture(grey, ".png"), PictureFormat::kPng, 1},
      {"16-bit PNG", encoded_picture(deep, ".png"), PictureFormat::kPng, 3},
      {"BMP", encoded_picture(im, ".bmp"), PictureFormat::kBmp, 3},
      {"grey BMP", encoded_picture(grey, ".bmp"), PictureFormat::kBmp, 1},
      {"WebP, lossy",
       encoded_picture(im, ".webp", {cv::IMWRITE_WEBP_QUALITY, 80}),
       PictureFormat::kWebp, 3},
      {"WebP, lossless", encoded_picture(im, ".webp"), PictureFormat::kWebp, 3},
      {"WebP with alpha", encoded_picture(alpha, ".webp"), PictureFormat::kWebp,
       4},
      {"TIFF", encoded_picture(im, ".tiff"), PictureFormat::kTiff, 3},
      {"16-bit TIFF", encoded_picture(deep, ".tiff"), PictureFormat::kTiff, 3},
  };
  for (const Case& c : kCases) {
    write(c.bytes);
    const PictureCheck check = read_picture_info(path_);
    // ASSERT rather than EXPECT, because the lines below dereference check.info; a failure here
    // ends the test, and the cases after it do not run.
    ASSERT_TRUE(check.info) << c.what << ": " << check.refusal;
    EXPECT_EQ(check.refusal, "") << c.what;
    EXPECT_EQ(check.info->format, c.format) << c.what;
    EXPECT_EQ(check.info->width, 37) << c.what;
    EXPECT_EQ(check.info->height, 21) << c.what;
    EXPECT_EQ(check.info->channels, c.channels) << c.what;
    EXPECT_EQ(check.info->file_bytes, static_cast<int64_t>(c.bytes.size()));
    // imread() converts to three 8-bit channels by default, so only the size can be compared with
    // the header, not the channels. It returns an empty picture on failure, which fails the size
    // check as well.
    const cv::Mat decoded = cv::imread(path_);
    EXPECT_EQ(decoded.size(), cv::Size(37, 21)) << c.what;
  }
}

// The library turns PNG pictures by their eXIf chunk too, wherever it is.
TEST_F(PictureInfoTest, PngOrientationIsTheOneTheLibraryApplies) {
  const std::string png = encoded_picture(scene_picture(40, 24), ".png");
  for (bool after_data : {false, true}) {
    // 3 is a half turn and leaves the size as it is, so only the orientation check tells it from
    // 1. 6 and 8 are quarter turns, which swap 40x24 to 24x40.
    for (int orientation : {1, 3, 6, 8}) {
      write(testing::with_png_exif_orientation(png, orientation, after_data));
      const PictureCheck check = read_picture_info(path_);
      ASSERT_TRUE(check.info) << check.refusal;
      EXPECT_EQ(check.info->orientation, orientation) << after_data;
      const bool turned = orientation >= 5;
      EXPECT_EQ(cv::imread(path_).size(),
                turned ? cv::Size(24, 40) : cv::Size(40, 24))
          << orientation << " " << after_data;
    }
  }
}

TEST_F(PictureInfoTest, RefusalsSayWhatTheFileIs) {
  const std::string plain = encoded_picture(scene_picture(16, 16), ".jpg");
  // The DICOM signature lies at offset 128, behind a preamble of free content. The JPEG-like case
  // replaces the first 6 bytes and appends substr(6), which keeps the signature at 128.
  const std::string dicom = std::string(128, '\0') + "DICM" + "rest";
  // The size cases each break one limit only: 40000x40000 is 1.6 billion pixels with both sides
  // under 65500, while 65535x1 and 8x65501 have few pixels but one side too long.
  struct Case {
    const char* what;
    std::string bytes;
    std::string refusal;
  } const kCases[] = {
      {"zero bytes", "", "cannot decode the picture"},
      {"no format at all", "GIF89a, or so it says",
       "cannot decode the picture"},
      {"JPEG start only", "\xff\xd8\xff", "cannot decode the picture"},
      {"JPEG cut before its frame", plain.substr(0, 100),
       "cannot decode the picture"},
      {"scan before frame", "\xff\xd8\xff\xda\x00\x02"s,
       "cannot decode the picture"},
      {"frame of 0x0", testing::with_frame_size(plain, 0, 0),
       "cannot decode the picture"},
      {"DICOM", dicom, "a DICOM file, not a picture format this run decodes"},
      // What once reached the DICOM decoder and aborted the process.
      {"JPEG-like start, DICOM signature", "\xff\xd8\x7fuFF"s + dicom.substr(6),
       "a DICOM file, not a picture format this run decodes"},
      {"OpenEXR", "\x76\x2f\x31\x01 and more",
       "an OpenEXR file, not a picture format this run decodes"},
      {"PPM", "P6\n2 2\n255\n............",
       "a PNM (PBM, PGM or PPM) file, not a picture format this run decodes"},
      {"JPEG 2000", "\xff\x4f\xff\x51 codestream",
       "a JPEG 2000 file, not a picture format this run decodes"},
      {"Radiance HDR", "#?RADIANCE\n",
       "a Radiance HDR file, not a picture format this run decodes"},
      {"header claims 40000x40000",
       testing::with_frame_size(plain, 40000, 40000),
       "picture of 40000x40000 pixels is larger than the limit of 1073741824 "
       "pixels"},
      // Beyond libjpeg's largest side, where the decoder fails too.
      {"header claims 65535x1", testing::with_frame_size(plain, 65535, 1),
       "picture of 65535x1 pixels is larger than libjpeg's limit of 65500 "
       "pixels a side"},
      {"header claims 8x65501", testing::with_frame_size(plain, 8, 65501),
       "picture of 8x65501 pixels is larger than libjpeg's limit of 65500 "
       "pixels a side"},
  };
  for (const Case& c : kCases) {
    write(c.bytes);
    const PictureCheck check = read_picture_info(path_);
    EXPECT_FALSE(check.info) << c.what;
    EXPECT_EQ(check.refusal, c.refusal) << c.what;
  }
}

TEST_F(PictureInfoTest, LimitsAreTheImageLibrarys) {
  const std::string plain = encoded_picture(scene_picture(16, 16), ".jpg");
  // Each accepted edge is the limit itself: 32768 * 32768 is 2^30, and 65500 is libjpeg's longest
  // side. One more column, 32769x32768, is 32768 pixels over.
  struct Case {
    int width, height;
    std::string refusal;  // empty: read
  } const kCases[] = {
      {32768, 32768, ""},  // 2^30 pixels exactly
      {32769, 32768,
       "picture of 32769x32768 pixels is larger than the limit of 1073741824 "
       "pixels"},
      {20000, 15000, ""},
      {65500, 1, ""},
  };
  for (const Case& c : kCases) {
    write(testing::with_frame_size(plain, c.width, c.height));
    const PictureCheck check = read_picture_info(path_);
    EXPECT_EQ(check.refusal, c.refusal) << c.width << "x" << c.height;
    // Info and refusal exclude each other: info is there exactly when no refusal is given.
    EXPECT_EQ(check.info.has_value(), c.refusal.empty());
  }
  // Wider than 2^20: only formats with 32-bit sizes can say so.
  std::string bmp = encoded_picture(scene_picture(4, 4), ".bmp");
  // A BMP stores its width at offset 18 as 32 bits, low byte first: 01 00 10 00 is 0x00100001, or
  // 2^20 + 1. The height stays 4, so the picture has about 4 million pixels and only the side
  // limit can refuse it.
  bmp[18] = 0x01, bmp[19] = 0x00, bmp[20] = 0x10, bmp[21] = 0x00;  // 1048577
  write(bmp);
  EXPECT_EQ(read_picture_info(path_).refusal,
            "picture of 1048577x4 pixels is larger than the limit of 1048576 "
            "pixels a side");
}

TEST_F(PictureInfoTest, FilesThatCannotBeOpenedSayWhy) {
  EXPECT_EQ(read_picture_info(dir_.path() + "/gone.jpg").refusal,
            "cannot open the picture: No such file or directory");
  std::filesystem::create_directory(path_);
  EXPECT_EQ(read_picture_info(path_).refusal,
            "cannot open the picture: Is a directory");
  // The name has to be free before each next step, since neither create_symlink() nor mkfifo()
  // replaces an existing entry.
  std::filesystem::remove(path_);
  // The link exists but its target does not, so the error is the target's.
  std::filesystem::create_symlink(dir_.path() + "/gone", path_);
  EXPECT_EQ(read_picture_info(path_).refusal,
            "cannot open the picture: No such file or directory");
  std::filesystem::remove(path_);
  // Never opened for writing: reading would block.
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  EXPECT_EQ(read_picture_info(path_).refusal,
            "cannot decode the picture: not a regular file");
  std::filesystem::remove(path_);
  // A device that never reaches an end of file: reading it to the end would not return.
  EXPECT_EQ(read_picture_info("/dev/zero").refusal,
            "cannot decode the picture: not a regular file");
}

TEST(DecodeCost, CoversTheDecodedPictureAndTheCoefficients) {
  PictureInfo info;
  info.format = PictureFormat::kJpeg;
  info.width = 8000;
  info.height = 6000;
  // 4:2:0 coding: each chroma component has a quarter of the luma samples, so 1 + 1/4 + 1/4 = 1.5
  // samples per pixel.
  info.jpeg.sampling = {{2, 2}, {1, 1}, {1, 1}};
  const int64_t decoded = int64_t{8000} * 6000 * 3;
  const int64_t sequential = decode_cost_bytes(info);
  EXPECT_GE(sequential, decoded);
  // At most 2% above the 144,000,000 decoded bytes, so under 146,880,000: a single-scan JPEG must
  // not be charged for coefficients.
  EXPECT_LT(sequential, decoded + decoded / 50);
  // 48 million pixels * 1.5 * 2 bytes is another 144,000,000, so the cost must reach at least
  // 288,000,000.
  info.jpeg.multiple_scans = true;
  // 4:2:0: two bytes per coefficient, 1.5 coefficients per pixel.
  EXPECT_GE(decode_cost_bytes(info), decoded + int64_t{8000} * 6000 * 3);
  // multiple_scans is still set, so the turned copy comes on top of the coefficients: three times
  // 144,000,000, at least 432,000,000 bytes.
  info.orientation = 6;
  EXPECT_GE(decode_cost_bytes(info), 2 * decoded + int64_t{8000} * 6000 * 3);
}

}  // namespace
}  // namespace quillbox
