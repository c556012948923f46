#include "page/thumbnail.h"

#include <algorithm>
#include <cmath>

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

// The thumbnail's Cb or Cr: the picture's, shrunk, then made the size
// that 4:2:0 gives the thumbnail, one column or row short at most, which
// copies of the last one fill.
cv::Mat shrunk_chroma(const cv::Mat& plane, int factor, cv::Size size) {
  const cv::Mat small = shrunk(plane, factor);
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
  const int long_side = std::max(im.cols, im.rows);
  const int factor =
      std::max(1, static_cast<int>(std::lround(static_cast<double>(long_side) /
                                               kThumbnailSide)));
  std::vector<unsigned char> thumbnail;
  try {
    if (factor == 1) {
      thumbnail = encode_preview_jpeg(im, kQuality);
    } else if (!planes.y.empty()) {
      // From the planes the picture was coded from: no colour conversion
      // of the thumbnail's own, and single channels to shrink.
      YccPlanes small;
      small.y = shrunk(planes.y, factor);
      const cv::Size chroma((small.y.cols + 1) / 2, (small.y.rows + 1) / 2);
      small.cb = shrunk_chroma(planes.cb, factor, chroma);
      small.cr = shrunk_chroma(planes.cr, factor, chroma);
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
