/*
 * Checks decode_jpeg_turbo and encode_jpeg_turbo against the image library, run on the same input
 * within the test. Case builders pair the bytes of a file with the outcome expected of them;
 * expect_as_imread writes the bytes to disk, decodes them both ways, and compares pixels, warnings
 * and the bytes of a second encoding. The encoder tests compare with imencode, then hold the
 * returned planes against cvtColor and resize. One warning's text and the direction of one turn
 * are also stated outright, without imread.
 */
#include "picture/jpeg_turbo.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "tests/jpeg_codings.h"
#include "tests/test_dataset.h"

namespace quillbox {
namespace {

using testing::JpegCoding;
using testing::JpegColour;

// Compares row by row, since a Mat's rows may lie apart in memory and the gap between them holds
// no pixels. Two empty pictures of one type count as the same, so a caller that needs a picture
// must check for that itself.
bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.type() != b.type()) return false;
  for (int y = 0; y < a.rows; ++y) {
    if (std::memcmp(a.ptr(y), b.ptr(y), a.cols * a.elemSize()) != 0) {
      return false;
    }
  }
  return true;
}

struct Imread {
  cv::Mat im;
  std::string stderr_text;
};

// The capture has to end before another begins, as GoogleTest allows one stderr capture at a time;
// expect_as_imread starts its own only after this returns.
Imread imread_with_stderr(const std::string& path) {
  ::testing::internal::CaptureStderr();
  Imread result{cv::imread(path), ""};
  result.stderr_text = ::testing::internal::GetCapturedStderr();
  return result;
}

std::vector<unsigned char> imencode_bytes(const cv::Mat& im) {
  std::vector<unsigned char> bytes;
  EXPECT_TRUE(cv::imencode(".jpg", im, bytes));
  return bytes;
}

// A refusal comes back as an empty vector, which differs from any file imencode writes, so the
// comparison fails instead of crashing on an empty optional.
std::vector<unsigned char> turbo_bytes(const cv::Mat& im) {
  const auto bytes = encode_jpeg_turbo(im);
  if (!bytes) return {};
  return {bytes->begin(), bytes->end()};
}

enum class Outcome {
  kSame,    // decoded here, exactly as imread decodes it
  kImread,  // not handled: left to imread
};

// `bytes` is the whole content of the file, NUL bytes included.
struct Case {
  std::string name;
  std::string bytes;
  Outcome outcome;
};

bool four_components(const JpegCoding& coding) {
  return coding.colour == JpegColour::kCmyk ||
         coding.colour == JpegColour::kYcck;
}

// Every coding whole, cut short, and with scan bytes overwritten.
std::vector<Case> coding_cases() {
  std::vector<Case> cases;
  for (const JpegCoding& coding : testing::jpeg_codings()) {
    const std::string jpeg = testing::make_jpeg(coding);
    const Outcome outcome =
        four_components(coding) ? Outcome::kImread : Outcome::kSame;
    // Damage to the scan leaves the expected outcome as it is: the kind of picture is settled by
    // the headers, which stay whole.
    cases.push_back({coding.name, jpeg, outcome});
    // Cut and overwritten within the first scan's data.
    const size_t scan = jpeg.find("\xff\xda") + 16;
    // Keeps three fifths of what follows `scan`: of 1000 bytes with `scan` at 600, the first 600 +
    // 400 * 3 / 5 = 840.
    cases.push_back({coding.name + ", truncated",
                     jpeg.substr(0, scan + (jpeg.size() - scan) * 3 / 5),
                     outcome});
    std::string corrupt = jpeg;
    const size_t at = scan + (jpeg.size() - scan) / 2;
    // Six bytes replace six, so the length stays the same, and none of them is FF, so they cannot
    // form a new marker.
    corrupt.replace(at, 6, "\x5a\x5a\x5a\x5a\x5a\x5a");
    cases.push_back({coding.name + ", corrupt scan", corrupt, outcome});
  }
  return cases;
}

// EXIF blocks on a picture that is not square, so that every turn shows.
std::vector<Case> exif_cases() {
  const std::string jpeg = testing::make_jpeg({"exif", 61, 27});
  std::vector<Case> cases;
  for (int orientation = 1; orientation <= 8; ++orientation) {
    for (bool big_endian : {false, true}) {
      // II stands for little-endian and MM for big-endian, so each orientation is read in both
      // byte orders.
      cases.push_back({"orientation " + std::to_string(orientation) +
                           (big_endian ? " MM" : " II"),
                       testing::with_app1(jpeg, testing::exif_payload(
                                                    orientation, big_endian)),
                       Outcome::kSame});
    }
  }
  const std::string rotated = testing::exif_payload(6, false);
  // The outer with_app1 call adds the EXIF block here and the inner one the XMP segment; "XMP
  // segment first" below swaps the two and expects a refusal.
  cases.push_back(
      {"orientation 6, then an XMP segment",
       testing::with_app1(
           testing::with_app1(jpeg, "http://ns.adobe.com/xap/1.0/"), rotated),
       Outcome::kSame});
  // 0 and 9 are the nearest values outside the valid 1 to 8, one below and one above.
  cases.push_back({"orientation 0",
                   testing::with_app1(jpeg, testing::exif_payload(0, false)),
                   Outcome::kImread});
  cases.push_back({"orientation 9",
                   testing::with_app1(jpeg, testing::exif_payload(9, true)),
                   Outcome::kImread});
  // The Make string's offset points past the block: the library stops
  // before it reaches the orientation.
  std::string bad_make = rotated;
  // 6 bytes of Exif prefix, 8 of TIFF header, 2 of entry count, then 8 of tag, type and count in
  // the first entry: index 24 is where its value offset starts. `rotated` is little-endian, so
  // this is the low byte.
  bad_make[6 + 8 + 2 + 8] = '\x7f';
  cases.push_back({"Make beyond the block", testing::with_app1(jpeg, bad_make),
                   Outcome::kImread});
  // The explicit length of 41 (28 characters, the NUL, 12 characters) keeps what follows the NUL;
  // without it the string would end there.
  cases.push_back(
      {"XMP segment first",
       testing::with_app1(
           testing::with_app1(jpeg, rotated),
           std::string("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41)),
       Outcome::kImread});
  cases.push_back({"two EXIF segments",
                   testing::with_app1(testing::with_app1(jpeg, rotated),
                                      testing::exif_payload(3, false)),
                   Outcome::kImread});
  // The first directory entry covers bytes 16 to 27, so 30 bytes end two bytes into the second.
  cases.push_back({"EXIF cut short",
                   testing::with_app1(jpeg, rotated.substr(0, 30)),
                   Outcome::kImread});
  return cases;
}

// Files that begin like a JPEG and stop, or never were one.
std::vector<Case> broken_cases() {
  const std::string jpeg = testing::make_jpeg({"broken", 40, 30});
  // The third case gives its length as 3 because its last byte is NUL, which would otherwise end
  // the string and be lost.
  return {
      {"SOI only", "\xff\xd8\xff", Outcome::kImread},
      {"cut in the header", jpeg.substr(0, 200), Outcome::kImread},
      {"not JPEG after FF D8", std::string("\xff\xd8\x00", 3) + jpeg.substr(3),
       Outcome::kImread},
      {"PNG signature", "\x89PNG\r\n\x1a\n", Outcome::kImread},
      {"empty", "", Outcome::kImread},
  };
}

// A failed ASSERT leaves only this helper, so the calling loop goes on to its next case; the trace
// names the case in each failure.
void expect_as_imread(const Case& c, const std::string& path) {
  SCOPED_TRACE(c.name);
  testing::write_file(path, c.bytes);
  const Imread expected = imread_with_stderr(path);
  ::testing::internal::CaptureStderr();
  // Runs under a capture of its own, to show that the decoder hands its warnings back and prints
  // nothing, even when it refuses the file.
  const std::optional<TurboPicture> fast = decode_jpeg_turbo(path);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  if (c.outcome == Outcome::kImread) {
    EXPECT_FALSE(fast.has_value());
    return;
  }
  ASSERT_TRUE(fast.has_value());
  // Without this, two empty pictures would pass same_pixels.
  ASSERT_FALSE(expected.im.empty());
  EXPECT_TRUE(same_pixels(fast->im, expected.im))
      << fast->im.size() << " against " << expected.im.size();
  EXPECT_EQ(fast->warnings, expected.stderr_text);
  // Encodes each decoder's picture with its own counterpart, so turned and damaged pictures go
  // through the encoder as well.
  EXPECT_EQ(turbo_bytes(fast->im), imencode_bytes(expected.im));
}

TEST(JpegTurbo, DecodesEveryCodingAsImread) {
  testing::TempDir dir;
  for (const Case& c : coding_cases())
    expect_as_imread(c, dir.path() + "/a.jpg");
}

// Fixes the warning's wording; expect_as_imread only requires that both decoders say the same.
TEST(JpegTurbo, TruncatedFileGivesImreadsWarning) {
  testing::TempDir dir;
  const std::string jpeg = testing::make_jpeg({"cut", 64, 48});
  const std::string path = dir.path() + "/cut.jpg";
  testing::write_file(path, jpeg.substr(0, jpeg.size() / 2));
  const std::optional<TurboPicture> fast = decode_jpeg_turbo(path);
  ASSERT_TRUE(fast.has_value());
  EXPECT_EQ(fast->warnings, "Premature end of JPEG file\n");
}

TEST(JpegTurbo, TurnsPicturesAsImreadDoesForEveryExifOrientation) {
  testing::TempDir dir;
  for (const Case& c : exif_cases()) expect_as_imread(c, dir.path() + "/e.jpg");
}

// Both files carry the same coded picture, so the turned one must equal the plain one rotated
// exactly, with no tolerance for rounding.
TEST(JpegTurbo, OrientationSixIsAQuarterTurnClockwise) {
  testing::TempDir dir;
  const std::string jpeg = testing::make_jpeg({"turn", 61, 27});
  testing::write_file(dir.path() + "/plain.jpg", jpeg);
  testing::write_file(dir.path() + "/turned.jpg",
                      testing::with_app1(jpeg, testing::exif_payload(6, true)));
  const auto plain = decode_jpeg_turbo(dir.path() + "/plain.jpg");
  const auto turned = decode_jpeg_turbo(dir.path() + "/turned.jpg");
  ASSERT_TRUE(plain.has_value() && turned.has_value());
  cv::Mat expected;
  cv::rotate(plain->im, expected, cv::ROTATE_90_CLOCKWISE);
  EXPECT_EQ(turned->im.size(), cv::Size(27, 61));
  EXPECT_TRUE(same_pixels(turned->im, expected));
}

TEST(JpegTurbo, LeavesBrokenAndForeignFilesToImread) {
  testing::TempDir dir;
  for (const Case& c : broken_cases()) {
    expect_as_imread(c, dir.path() + "/b.jpg");
  }
  EXPECT_FALSE(decode_jpeg_turbo(dir.path() + "/missing.jpg").has_value());
}

TEST(JpegTurbo, EncodesTheBytesOfImencode) {
  const cv::Mat colour = testing::coding_picture(131, 77, 3);
  const cv::Mat large = testing::coding_picture(900, 700, 3);  // > 64 KiB out
  // "small after large" repeats the first picture to show that the larger encoding leaves nothing
  // behind. The last case is a view into `large`: its rows hold 101 * 3 = 303 bytes but start at
  // least 900 * 3 = 2700 apart, so an encoder that took them as contiguous would fail.
  const struct {
    const char* name;
    cv::Mat im;
  } cases[] = {
      {"colour", colour},
      {"grey", testing::coding_picture(45, 91, 1)},
      {"one pixel", testing::coding_picture(1, 1, 3)},
      {"large", large},
      {"small after large", colour},
      {"part of a wider picture", large(cv::Rect(13, 7, 101, 55))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(turbo_bytes(c.im), imencode_bytes(c.im));
    // Keeping the planes changes no byte, and they are the picture's.
    YccPlanes planes;
    const auto bytes = encode_jpeg_turbo(c.im, &planes);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::vector<unsigned char>(bytes->begin(), bytes->end()),
              imencode_bytes(c.im));
    if (c.im.channels() == 1) {
      EXPECT_TRUE(planes.y.empty());
      continue;
    }
    // Rounded up: 131x77 gives 66x39, and one pixel still gives one chroma sample.
    const cv::Size half((c.im.cols + 1) / 2, (c.im.rows + 1) / 2);
    EXPECT_EQ(planes.cb.size(), half);
    EXPECT_EQ(planes.cr.size(), half);
    // OpenCV orders the channels Y, Cr, Cb, so Cb is channel 2. Its conversion rounds on its own,
    // hence a tolerance and not equality.
    cv::Mat ycrcb, luma, chroma;
    cv::cvtColor(c.im, ycrcb, cv::COLOR_BGR2YCrCb);
    cv::extractChannel(ycrcb, luma, 0);
    EXPECT_LE(cv::norm(planes.y, luma, cv::NORM_INF), 1);
    // Cb, averaged over whole 2x2 blocks (rounded twice here: by one more).
    cv::extractChannel(ycrcb, chroma, 2);
    // Rounded down, unlike `half`: 131x77 gives 65x38 whole blocks, and the odd last column and
    // row of the plane are not compared. One pixel has no whole block, and resize would reject an
    // empty picture.
    const cv::Size blocks(c.im.cols / 2, c.im.rows / 2);
    if (blocks.area() == 0) continue;
    cv::resize(chroma(cv::Rect(0, 0, blocks.width * 2, blocks.height * 2)),
               chroma, blocks, 0, 0, cv::INTER_AREA);
    EXPECT_LE(
        cv::norm(planes.cb(cv::Rect({0, 0}, blocks)), chroma, cv::NORM_INF), 2);
  }
}

// The planes shrunk as they are coded are, sample for sample, the whole
// planes shrunk afterwards by cv::resize's INTER_AREA.
TEST(JpegTurbo, PlanesShrunkWhileCodedAreTheWholePlanesShrunk) {
  // Most sides are no multiple of the factor, so columns or rows are left over. 300x7 by 31 has a
  // height below the factor, and 8x8 by 9 shrinks every plane to one sample.
  const struct {
    int width, height, factor;
  } cases[] = {
      {500, 375, 2},   {640, 480, 3}, {1024, 768, 4},
      {1921, 1081, 8}, {999, 333, 5}, {4000, 3000, 16},
      {300, 7, 31},    {37, 1000, 4}, {8, 8, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) +
                 " by " + std::to_string(c.factor));
    const cv::Mat im = testing::coding_picture(c.width, c.height, 3);
    YccPlanes whole, small;
    const auto bytes = encode_jpeg_turbo(im, &whole);
    ASSERT_TRUE(bytes);
    // The factor must affect the planes alone: the JPEG bytes equal those of the first call.
    ASSERT_EQ(encode_jpeg_turbo(im, &small, c.factor), bytes);
    const cv::Mat* const shrunk[] = {&small.y, &small.cb, &small.cr};
    const cv::Mat* const planes[] = {&whole.y, &whole.cb, &whole.cr};
    for (int p = 0; p < 3; ++p) {
      const cv::Mat& plane = *planes[p];
      // Worked out per plane, as chroma sides are half as long: for 300x7 by 31, luma is averaged
      // over 31x7 blocks and chroma, 150x4, over 31x4.
      const int fx = std::min(c.factor, plane.cols);
      const int fy = std::min(c.factor, plane.rows);
      cv::Mat expected;
      // Cropping to whole blocks first, 1921 / 8 * 8 = 1920 columns, makes the ratio a whole
      // number, so that INTER_AREA takes a plain block average.
      cv::resize(
          plane(cv::Rect(0, 0, plane.cols / fx * fx, plane.rows / fy * fy)),
          expected, cv::Size(plane.cols / fx, plane.rows / fy), 0, 0,
          cv::INTER_AREA);
      ASSERT_EQ(shrunk[p]->size(), expected.size()) << p;
      EXPECT_EQ(cv::norm(*shrunk[p], expected, cv::NORM_INF), 0) << p;
    }
  }
}

// Covers no pixels, four channels, 16-bit samples and too great a width; each must give nullopt,
// not an exception.
TEST(JpegTurbo, LeavesOtherPicturesToImencode) {
  EXPECT_FALSE(encode_jpeg_turbo(cv::Mat()).has_value());
  EXPECT_FALSE(encode_jpeg_turbo(testing::coding_picture(8, 8, 4)).has_value());
  EXPECT_FALSE(encode_jpeg_turbo(cv::Mat(8, 8, CV_16UC3, cv::Scalar::all(9)))
                   .has_value());
  // Wider than JPEG allows: libjpeg fails, and so does imencode.
  EXPECT_FALSE(encode_jpeg_turbo(cv::Mat(1, 70000, CV_8UC3, cv::Scalar::all(1)))
                   .has_value());
}

}  // namespace
}  // namespace quillbox
