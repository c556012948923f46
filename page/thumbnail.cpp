#include "page/thumbnail.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "base/error.h"
#include "picture/jpeg_turbo.h"

namespace quillbox {
namespace {

constexpr int kQuality = 80;

}  // namespace

std::vector<unsigned char> make_thumbnail(const cv::Mat& im,
                                          const std::string& path) {
  cv::Mat small;
  try {
    // Shrinking by a whole factor lets the image library average each
    // block of pixels in one fast pass: the thin box outlines stay
    // visible, and the cost stays a small part of the entry's.
    const int long_side = std::max(im.cols, im.rows);
    const int factor = std::max(
        1, static_cast<int>(
               std::lround(static_cast<double>(long_side) / kThumbnailSide)));
    if (factor > 1) {
      // A side shorter than the factor becomes one pixel.
      const int x_factor = std::min(factor, im.cols);
      const int y_factor = std::min(factor, im.rows);
      const cv::Rect whole_blocks(0, 0, im.cols - im.cols % x_factor,
                                  im.rows - im.rows % y_factor);
      cv::resize(im(whole_blocks), small,
                 cv::Size(whole_blocks.width / x_factor,
                          whole_blocks.height / y_factor),
                 0, 0, cv::INTER_AREA);
    } else {
      small = im;
    }
  } catch (const cv::Exception& e) {
    throw ImageLibraryError(path, e.what());
  }
  // Through the libjpeg that encodes the picture itself, at its fast DCT:
  // a thumbnail's encoding is most of what it costs a run.
  std::vector<unsigned char> thumbnail = encode_preview_jpeg(small, kQuality);
  if (thumbnail.empty()) {
    throw ImageLibraryError(path, "cannot encode the thumbnail");
  }
  return thumbnail;
}

}  // namespace quillbox
