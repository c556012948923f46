#include "page/thumbnail.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include <opencv2/imgproc.hpp>

#include "base/error.h"

namespace quillbox {
namespace {

constexpr int kQuality = 80;

// `small` (8-bit BGR or grey) as JPEG. TurboJPEG with its fast DCT takes
// about half the time of the image library's encoder here, which matters
// because the thumbnail's encoding is most of what it costs a run.
std::vector<unsigned char> encode_thumbnail(const cv::Mat& small,
                                            const std::string& path) {
  if (small.type() != CV_8UC3 && small.type() != CV_8UC1) {
    throw ImageLibraryError(path, "no thumbnail of this kind of picture");
  }
  // One compressor per thread, kept for the thread's life.
  thread_local const std::unique_ptr<void, int (*)(tjhandle)> compressor(
      tjInitCompress(), tjDestroy);
  if (!compressor) {
    throw ImageLibraryError(path, "cannot start the thumbnail's encoder");
  }
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const bool grey = small.type() == CV_8UC1;
  if (tjCompress2(compressor.get(), small.data, small.cols,
                  static_cast<int>(small.step), small.rows,
                  grey ? TJPF_GRAY : TJPF_BGR, &jpeg, &size,
                  grey ? TJSAMP_GRAY : TJSAMP_420, kQuality,
                  TJFLAG_FASTDCT) != 0) {
    tjFree(jpeg);
    throw ImageLibraryError(
        path, std::string("thumbnail: ") + tjGetErrorStr2(compressor.get()));
  }
  std::vector<unsigned char> bytes(jpeg, jpeg + size);
  tjFree(jpeg);
  return bytes;
}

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
  return encode_thumbnail(small, path);
}

}  // namespace quillbox
