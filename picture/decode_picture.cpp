#include "picture/decode_picture.h"

#include <cstdio>
#include <new>
#include <optional>

#include <opencv2/imgcodecs.hpp>

#include "base/error.h"
#include "picture/jpeg_turbo.h"

namespace quillbox {

cv::Mat decode_picture(const std::string& path, const PictureInfo& info) {
  // libjpeg-turbo decodes a JPEG directly when it can give exactly
  // imread's picture, and leaves it to imread otherwise.
  if (info.format == PictureFormat::kJpeg) {
    if (std::optional<TurboPicture> fast = decode_jpeg_turbo(path)) {
      std::fputs(fast->warnings.c_str(), stderr);
      return fast->im;
    }
  }
  try {
    return cv::imread(path);
  } catch (const cv::Exception& e) {
    // The run names the picture and its size for a want of memory.
    if (e.code == cv::Error::StsNoMem) throw std::bad_alloc();
    throw ImageLibraryError(path, e.what());
  }
}

Picture read_picture(const std::string& path) {
  PictureCheck check = read_picture_info(path);
  if (!check.info) return Picture{cv::Mat(), check.refusal, std::move(check)};
  Picture picture{decode_picture(path, *check.info), "", std::move(check)};
  if (picture.im.empty()) picture.refusal = "cannot decode the picture";
  return picture;
}

}  // namespace quillbox
