// JPEG files of many codings, written with libjpeg at test time: the
// fixtures on which the libjpeg-turbo decoder and encoder are compared
// with the image library, shared by the tests and the fuzz corpus.
#ifndef QUILLBOX_TESTS_JPEG_CODINGS_H_
#define QUILLBOX_TESTS_JPEG_CODINGS_H_

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace quillbox::testing {

enum class JpegColour { kYCbCr, kGrey, kRgb, kCmyk, kYcck };

struct JpegCoding {
  std::string name;
  int width;
  int height;
  JpegColour colour = JpegColour::kYCbCr;
  int h_samp = 2;  // of the first component; the others are 1x1
  int v_samp = 2;
  bool progressive = false;
  bool arithmetic = false;
  bool optimize = false;
  int restart_rows = 0;  // a restart marker every N MCU rows
  int quality = 90;
};

// A photo-like picture (gradients, edges, noise), the same for the same
// arguments. `channels` is 1, 3 or 4.
cv::Mat coding_picture(int width, int height, int channels);

// coding_picture() written as a JPEG with `coding`.
std::string make_jpeg(const JpegCoding& coding);

// The codings the tests go through: every sampling, baseline, progressive,
// arithmetic, restart markers, grey, RGB, CMYK, odd sizes.
std::vector<JpegCoding> jpeg_codings();

// `jpeg` with an APP1 segment holding `payload` right after its SOI.
std::string with_app1(const std::string& jpeg, const std::string& payload);

// An APP1 payload "Exif\0\0" + TIFF whose IFD0 holds a Make string (out of
// line, so that its offset is read) and then the orientation.
std::string exif_payload(int orientation, bool big_endian);

}  // namespace quillbox::testing

#endif  // QUILLBOX_TESTS_JPEG_CODINGS_H_
