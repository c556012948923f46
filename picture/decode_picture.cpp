#include "picture/decode_picture.h"

#include <opencv2/imgcodecs.hpp>

#include "base/error.h"

namespace quillbox {

cv::Mat decode_picture(const std::string& path, const PictureInfo&) {
  try {
    return cv::imread(path);
  } catch (const cv::Exception& e) {
    throw ImageLibraryError(path, e.what());
  }
}

Picture read_picture(const std::string& path) {
  PictureCheck check = read_picture_info(path);
  if (!check.info) return Picture{cv::Mat(), std::move(check.refusal)};
  Picture picture{decode_picture(path, *check.info), ""};
  if (picture.im.empty()) picture.refusal = "cannot decode the picture";
  return picture;
}

}  // namespace quillbox
