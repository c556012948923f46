/*
 * Feeds small JPEG, PNG and hand-made byte strings to the header checks through a file that each
 * case overwrites. The first test compares jpeg_frame_size() with the size OpenCV decodes, so the
 * marker walk and the decoder cannot drift apart unnoticed on these inputs. The other two cover
 * picture_header_fault(): the pixel limit, then the files refused before decoding.
 */
#include "run/picture_header.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "tests/test_dataset.h"

namespace quillbox {
namespace {

using namespace std::string_literals;

std::string jpeg_bytes(int width, int height,
                       const std::vector<int>& params = {}) {
  // cv::Mat takes rows first, hence height before width.
  return testing::jpeg_bytes(
      cv::Mat(height, width, CV_8UC3, cv::Scalar(1, 2, 3)), params);
}

TEST(PictureHeader, ReadsTheFrameHeaderAsTheDecoderDoes) {
  testing::TempDir dir;
  // The variants below splice segments in after the two-byte start marker. Their s suffix keeps
  // the zero bytes, and the literal is split before "abc" because those letters are hex digits
  // that the \x05 escape would swallow. Length 5 counts its own two bytes and "abc".
  const std::string plain = jpeg_bytes(37, 21);
  const std::string progressive =
      jpeg_bytes(640, 480, {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
  // A comment segment, fill bytes and stray bytes before the frame header
  // are all passed over by the decoder too.
  const std::string padded = plain.substr(0, 2) +
                             "\xff\xfe\x00\x05"
                             "abc"
                             "junk\xff\xff"s +
                             plain.substr(2);
  // Segments whose length is below 2 hold no data for the decoder: it
  // goes on right after the length field.
  const std::string empty_segments =
      plain.substr(0, 2) + "\xff\xe0\x00\x00\xff\xe1\x00\x01\xff\xfe\x00\x02"s +
      plain.substr(2);
  std::vector<unsigned char> png;
  cv::imencode(".png", cv::Mat(5, 5, CV_8UC3), png);
  struct Case {
    std::string bytes;
    std::optional<FrameSize> size;
  } const kCases[] = {
      {plain, FrameSize{37, 21}},
      {progressive, FrameSize{640, 480}},
      {padded, FrameSize{37, 21}},
      {empty_segments, FrameSize{37, 21}},
      {plain.substr(0, 100), std::nullopt},  // ends before the frame
      {"", std::nullopt},
      {"\xff\xd8", std::nullopt},
      {"\xff\xd8\xff\xda\x00\x02"s, std::nullopt},  // scan before frame
      {std::string(png.begin(), png.end()), std::nullopt},
  };
  for (const Case& c : kCases) {
    const std::string path = dir.path() + "/p.jpg";
    testing::write_file(path, c.bytes);
    const std::optional<FrameSize> size = jpeg_frame_size(path);
    // Stops the test on a mismatch, since c.size is dereferenced below whenever size has a value.
    ASSERT_EQ(size.has_value(), c.size.has_value()) << c.bytes.size();
    if (size) {
      EXPECT_EQ(size->width, c.size->width);
      EXPECT_EQ(size->height, c.size->height);
      // The decoder finds the same frame.
      const cv::Mat im = cv::imread(path);
      EXPECT_EQ(im.cols, c.size->width);
      EXPECT_EQ(im.rows, c.size->height);
    }
  }
  EXPECT_EQ(jpeg_frame_size(dir.path() + "/missing.jpg"), std::nullopt);
}

// 8192 x 8192 is 67108864, which is not above the limit; one more column gives 67117056. 65535 x
// 65535 is 4294836225, too large for a 32-bit int, so the product relies on the int64_t fields.
TEST(PictureHeader, RefusesPicturesAboveTheLimit) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/p.jpg";
  struct Case {
    int width, height;
    std::optional<std::string> fault;
  } const kCases[] = {
      {20000, 20000,
       "picture of 20000x20000 pixels is larger than the limit of 67108864 "
       "pixels"},
      {8192, 8192, std::nullopt},  // exactly at the limit
      {8193, 8192,
       "picture of 8193x8192 pixels is larger than the limit of 67108864 "
       "pixels"},
      {65535, 65535,
       "picture of 65535x65535 pixels is larger than the limit of 67108864 "
       "pixels"},
  };
  for (const Case& c : kCases) {
    // Only the declared size is large; the check reads the header and needs no memory for the
    // pixels.
    testing::write_file(
        path, testing::with_frame_size(jpeg_bytes(16, 16), c.width, c.height));
    EXPECT_EQ(picture_header_fault(path), c.fault) << c.width;
  }
}

TEST(PictureHeader, OnlyJpegFilesWithAFrameHeaderReachTheDecoder) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/p.jpg";
  std::vector<unsigned char> png;
  cv::imencode(".png", cv::Mat(5, 5, CV_8UC3), png);
  // All but the last fail on the first three bytes, which must be ff d8 ff; the last passes that
  // and fails in the marker walk.
  for (const std::string& bytes :
       {std::string(png.begin(), png.end()), "BM not a bitmap"s, ""s,
        "\xff\xd8"s, "\xff\xd8\x7fuFF"s, "\xff\xff\xd8\xe0"s,
        // A JPEG start, but no frame header before the end.
        jpeg_bytes(4, 4).substr(0, 100)}) {
    testing::write_file(path, bytes);
    EXPECT_EQ(picture_header_fault(path), "cannot decode the picture")
        << bytes.size();
  }
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  // A folder can be opened for reading, so it is the regular-file check that refuses it.
  EXPECT_EQ(picture_header_fault(path), "cannot decode the picture");
  std::filesystem::remove(path);
  testing::write_file(path, jpeg_bytes(4, 4));
  // A whole JPEG under the same name passes, so the refusals above came from the contents and the
  // file type.
  EXPECT_EQ(picture_header_fault(path), std::nullopt);
}

}  // namespace
}  // namespace quillbox
