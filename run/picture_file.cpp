#include "run/picture_file.h"

#include <new>

#include <opencv2/imgcodecs.hpp>

#include "base/error.h"
#include "picture/jpeg_turbo.h"

namespace quillbox {

EncodedBytes encode_jpeg(const cv::Mat& im, const std::string& path,
                         YccPlanes* planes) {
  const int factor = planes ? preview_factor(im.size()) : 1;
  if (auto fast = encode_jpeg_turbo(im, planes, factor)) {
    return std::move(*fast);
  }
  std::vector<unsigned char> bytes;
  // The encoder appends to `bytes` piece by piece; room for a quarter of
  // the raw picture (a photograph compresses to well under that at the
  // default quality) saves the copies of regrowing it.
  bytes.reserve(im.total() * im.elemSize() / 4);
  try {
    if (!cv::imencode(".jpg", im, bytes)) {
      throw ImageLibraryError(path, "the JPEG encoder failed");
    }
  } catch (const cv::Exception& e) {
    // The caller names the picture and its size for a want of memory.
    if (e.code == cv::Error::StsNoMem) throw std::bad_alloc();
    throw ImageLibraryError(path, e.what());
  }
  return EncodedBytes(bytes.begin(), bytes.end());
}

}  // namespace quillbox
