/*
 * Feeds hand-made and library-encoded picture files to the header reader and compares the format,
 * size, orientation and fault it reports. The EXIF cases are built byte by byte and spliced into a
 * real JPEG, so that byte order, tag values and a false entry count can be chosen freely. A second
 * test covers paths that are no regular file or do not exist.
 */
#include "check/picture_facts.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "tests/test_dataset.h"

namespace quillbox {
namespace {

using namespace std::string_literals;

std::string encoded(const char* extension, int width, int height) {
  std::vector<unsigned char> bytes;
  // cv::Mat takes rows before columns, so the height comes first.
  cv::imencode(extension, cv::Mat(height, width, CV_8UC3, cv::Scalar(1, 2, 3)),
               bytes);
  return std::string(bytes.begin(), bytes.end());
}

// An APP1 EXIF segment with IFD0 holding `entries` (12 bytes each), in
// the byte order `order` ("II" or "MM").
std::string exif_segment(const std::string& order, const std::string& entries,
                         int count) {
  // The order covers the TIFF part only; the segment's own length below is big-endian in both
  // cases, as JPEG requires.
  const bool little = order == "II";
  auto u16 = [&](int v) {
    return little ? std::string{char(v & 0xff), char(v >> 8)}
                  : std::string{char(v >> 8), char(v & 0xff)};
  };
  // The TIFF header is 8 bytes: the order mark, the number 42 and the offset of IFD0, which is 8
  // because the directory follows at once. After the entries comes a zero offset, meaning no
  // further directory. The count is passed apart from the entries so that a case can claim more
  // than it holds.
  const std::string tiff = order + u16(42) +
                           (little ? "\x08\0\0\0"s : "\0\0\0\x08"s) +
                           u16(count) + entries + "\0\0\0\0"s;
  // The s suffix keeps the zero bytes; as a plain C string the literal would end after "Exif".
  const std::string payload = "Exif\0\0"s + tiff;
  // The length counts its own two bytes but not the marker. With one entry the TIFF part is 26
  // bytes and the payload 32, so the length is 34.
  return "\xff\xe1"s + char((payload.size() + 2) >> 8) +
         char((payload.size() + 2) & 0xff) + payload;
}

std::string orientation_entry(bool little, int type, int value) {
  auto u16 = [&](int v) {
    return little ? std::string{char(v & 0xff), char(v >> 8)}
                  : std::string{char(v >> 8), char(v & 0xff)};
  };
  // One entry is 12 bytes: tag, type, a count of one, and a four-byte value field. A two-byte
  // value fills the front of that field in either byte order, so the padding always follows it.
  return u16(0x0112) + u16(type) + (little ? "\x01\0\0\0"s : "\0\0\0\x01"s) +
         u16(value) + "\0\0"s;
}

TEST(PictureFacts, FormatSizeOrientationAndFaults) {
  testing::TempDir dir;
  const std::string jpeg = encoded(".jpg", 37, 21);
  // Written big-endian, so it fits only the "MM" case, where it stands before the orientation
  // entry and the reader has to step over it.
  const std::string other_tag =
      "\x01\x0f\0\x02\0\0\0\x01\0\0\0\0"s;  // Make (ASCII): passed over
  // The expected width and height are those of the stored pixels, so orientation 6 still gives 37
  // by 21. EXIF segments go in after the first two bytes, the JPEG start marker. The oversized
  // case claims 1,600,000,000 pixels against a limit of 1,073,741,824, and a refused picture
  // reports no size even though its header names one.
  struct Case {
    const char* what;
    std::string bytes;
    std::string format;
    std::optional<std::string> fault;
    std::optional<int64_t> width, height;
    int orientation;
  } const kCases[] = {
      {"plain JPEG", jpeg, "JPEG", std::nullopt, 37, 21, 1},
      {"EXIF, big-endian, orientation 6",
       jpeg.substr(0, 2) +
           exif_segment("MM", other_tag + orientation_entry(false, 3, 6), 2) +
           jpeg.substr(2),
       "JPEG", std::nullopt, 37, 21, 6},
      {"EXIF, little-endian, orientation 3",
       jpeg.substr(0, 2) +
           exif_segment("II", orientation_entry(true, 3, 3), 1) +
           jpeg.substr(2),
       "JPEG", std::nullopt, 37, 21, 3},
      {"orientation out of range: ignored, as the library does",
       jpeg.substr(0, 2) +
           exif_segment("II", orientation_entry(true, 3, 9), 1) +
           jpeg.substr(2),
       "JPEG", std::nullopt, 37, 21, 1},
      {"an IFD that claims more entries than it holds",
       jpeg.substr(0, 2) + exif_segment("MM", "", 500) + jpeg.substr(2), "JPEG",
       std::nullopt, 37, 21, 1},
      {"truncated before the frame header", jpeg.substr(0, 20), "JPEG",
       "cannot decode the picture: its JPEG header is truncated or damaged",
       std::nullopt, std::nullopt, 1},
      {"larger than the run decodes",
       testing::with_frame_size(jpeg, 40000, 40000), "JPEG",
       "picture of 40000x40000 pixels is larger than the limit of 1073741824 "
       "pixels",
       std::nullopt, std::nullopt, 1},
      {"PNG", encoded(".png", 12, 34), "PNG", std::nullopt, 12, 34, 1},
      {"BMP", encoded(".bmp", 4, 5), "BMP", std::nullopt, 4, 5, 1},
      {"TIFF", encoded(".tiff", 6, 7), "TIFF", std::nullopt, 6, 7, 1},
      {"WebP", encoded(".webp", 8, 9), "WebP", std::nullopt, 8, 9, 1},
      {"a PNG cut short", encoded(".png", 8, 9).substr(0, 20), "PNG",
       "cannot decode the picture: its PNG header is truncated or damaged",
       std::nullopt, std::nullopt, 1},
      {"GIF, which the run does not decode", "GIF89a\x01\0\x01\0"s, "",
       "cannot decode the picture: not a picture", std::nullopt, std::nullopt,
       1},
      {"empty", "", "", "cannot decode the picture: an empty file",
       std::nullopt, std::nullopt, 1},
      {"text", "hello", "", "cannot decode the picture: not a picture",
       std::nullopt, std::nullopt, 1},
  };
  for (const Case& c : kCases) {
    // Every case uses the same ".jpg" name, so a PNG or TIFF can be told only by its contents.
    const std::string path = dir.path() + "/p.jpg";
    testing::write_file(path, c.bytes);
    const PictureFacts facts = read_picture_facts(path);
    EXPECT_EQ(facts.format, c.format) << c.what;
    EXPECT_EQ(facts.fault, c.fault) << c.what;
    EXPECT_EQ(facts.stored_width, c.width) << c.what;
    EXPECT_EQ(facts.stored_height, c.height) << c.what;
    EXPECT_EQ(facts.orientation, c.orientation) << c.what;
  }
}

TEST(PictureFacts, OnlyRegularFilesAreRead) {
  testing::TempDir dir;
  const std::string fifo = dir.path() + "/f.jpg";
  // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_picture_facts(fifo).fault,
            "cannot decode the picture: not a regular file");
  // Here and for the absent file the refusal is about opening, not decoding, so it is passed on
  // without an added reason.
  EXPECT_EQ(read_picture_facts(dir.path()).fault,
            "cannot open the picture: Is a directory");
  EXPECT_EQ(read_picture_facts(dir.path() + "/none.jpg").fault,
            "cannot open the picture: No such file or directory");
}

}  // namespace
}  // namespace quillbox
