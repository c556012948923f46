// Picture files of every admitted format and JPEG coding, made in memory
// for tests and fuzzing seeds: with the image library where it can make
// them, with libjpeg where it cannot (arithmetic coding, CMYK, chosen
// sampling, components in separate scans).
#ifndef QUILLBOX_TESTS_TEST_PICTURES_H_
#define QUILLBOX_TESTS_TEST_PICTURES_H_

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace quillbox::testing {

// A photo-like scene of `width` x `height` (gradients and a disc), so
// that codings and orientations show in the pixels.
cv::Mat scene_picture(int width, int height);

// `im` through cv::imencode with `ext` (".png", ".bmp", ".webp", ".tiff",
// ".jpg") and `params`.
std::string encoded_picture(const cv::Mat& im, const std::string& ext,
                            const std::vector<int>& params = {});

struct JpegOptions {
  bool progressive = false;
  bool arithmetic = false;
  bool cmyk = false;  // four components, Adobe marker
  bool grey = false;
  bool separate_scans = false;         // sequential, one scan per component
  int restart_rows = 0;                // restart marker every N MCU rows
  int h_sampling = 2, v_sampling = 2;  // of the first component
  int quality = 90;
};

// `im` (8-bit BGR) coded by libjpeg as `options` say.
std::string libjpeg_picture(const cv::Mat& im, const JpegOptions& options);

// A solid-colour JPEG of `width` x `height`, coded by libjpeg a row of
// MCUs at a time: cheap to make and small on disk at any size.
std::string solid_jpeg(int width, int height, const JpegOptions& options = {});

// `jpeg` with an APP1 EXIF segment holding `orientation` right after its
// start marker.
std::string with_exif_orientation(const std::string& jpeg, int orientation);

// `png` with an eXIf chunk holding `orientation`, right after its header
// chunk or, with `after_data`, right before its end chunk.
std::string with_png_exif_orientation(const std::string& png, int orientation,
                                      bool after_data = false);

}  // namespace quillbox::testing

#endif  // QUILLBOX_TESTS_TEST_PICTURES_H_
