#include "page/thumbnail.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "base/error.h"
#include "picture/jpeg_turbo.h"

namespace quillbox {
namespace {

constexpr int kQuality = 80;

// `plane` shrunk by whole factors (a side shorter than its factor becomes
// one pixel), the columns and rows past the last whole block left out.
// Shrinking by a whole factor lets the image library average each block in
// one fast pass, and the thin box outlines stay visible.
cv::Mat shrunk(const cv::Mat& plane, int factor) {
  const int x_factor = std::min(factor, plane.cols);
  const int y_factor = std::min(factor, plane.rows);
  const cv::Rect whole_blocks(0, 0, plane.cols - plane.cols % x_factor,
                              plane.rows - plane.rows % y_factor);
  cv::Mat small;
  cv::resize(
      plane(whole_blocks), small,
      cv::Size(whole_blocks.width / x_factor, whole_blocks.height / y_factor),
      0, 0, cv::INTER_AREA);
  return small;
}

// The thumbnail's Cb or Cr from the picture's, shrunk: made the size
// that 4:2:0 gives the thumbnail, one column or row short at most, which
// copies of the last one fill.
cv::Mat fitted_chroma(const cv::Mat& small, cv::Size size) {
  const cv::Mat fitting = small(cv::Rect(0, 0, std::min(small.cols, size.width),
                                         std::min(small.rows, size.height)));
  cv::Mat filled;
  cv::copyMakeBorder(fitting, filled, 0, size.height - fitting.rows, 0,
                     size.width - fitting.cols, cv::BORDER_REPLICATE);
  return filled;
}

}  // namespace

std::vector<unsigned char> make_thumbnail(const cv::Mat& im,
                                          const YccPlanes& planes,
                                          const std::string& path) {
  const int factor = preview_factor(im.size());
  const cv::Size small_size(im.cols / std::min(factor, im.cols),
                            im.rows / std::min(factor, im.rows));
  std::vector<unsigned char> thumbnail;
  try {
    if (factor == 1) {
      thumbnail = encode_preview_jpeg(im, kQuality);
    } else if (!planes.y.empty() && planes.y.size() == small_size) {
      // From the planes the picture was coded from, shrunk as they were
      // coded: no colour conversion of the thumbnail's own.
      YccPlanes small;
      small.y = planes.y;
      const cv::Size chroma((small.y.cols + 1) / 2, (small.y.rows + 1) / 2);
      small.cb = fitted_chroma(planes.cb, chroma);
      small.cr = fitted_chroma(planes.cr, chroma);
      thumbnail = encode_ycc_jpeg(small, kQuality);
    } else {
      thumbnail = encode_preview_jpeg(shrunk(im, factor), kQuality);
    }
  } catch (const cv::Exception& e) {
    throw ImageLibraryError(path, e.what());
  }
  if (thumbnail.empty()) {
    throw ImageLibraryError(path, "cannot encode the thumbnail");
  }
  return thumbnail;
}

}  // namespace quillbox
