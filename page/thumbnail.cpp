#include "page/thumbnail.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "base/error.h"

namespace quillbox {

std::vector<unsigned char> make_thumbnail(const cv::Mat& im,
                                          const std::string& path) {
  std::vector<unsigned char> bytes;
  try {
    // Shrinking by a whole factor lets the image library average each
    // block of pixels in one fast pass: the thin box outlines stay
    // visible, and the cost stays a small part of the entry's.
    const int long_side = std::max(im.cols, im.rows);
    const int factor = std::max(
        1, static_cast<int>(
               std::lround(static_cast<double>(long_side) / kThumbnailSide)));
    cv::Mat small;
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
    const std::vector<int> params{cv::IMWRITE_JPEG_QUALITY, 80};
    if (!cv::imencode(".jpg", small, bytes, params)) {
      throw ImageLibraryError(path, "the JPEG encoder failed on the thumbnail");
    }
  } catch (const cv::Exception& e) {
    throw ImageLibraryError(path, e.what());
  }
  return bytes;
}

}  // namespace quillbox
