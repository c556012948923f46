// Decoding a picture file with the image library, once its header has
// been checked.
#ifndef QUILLBOX_PICTURE_DECODE_PICTURE_H_
#define QUILLBOX_PICTURE_DECODE_PICTURE_H_

#include <string>

#include <opencv2/core.hpp>

#include "picture/picture_info.h"

namespace quillbox {

// The picture at `path` as `cv::imread` gives it in its default colour
// reading (three 8-bit channels, BGR, EXIF orientation applied): the
// library's own pixels, decoded by libjpeg-turbo directly for the JPEGs
// where that gives the same (picture/jpeg_turbo.h), with the same
// warnings on stderr. `info` is what read_picture_info() found there;
// the one place where every admitted format is decoded. An empty Mat
// when the decoder fails on the file.
// Throws ImageLibraryError when the library raises.
cv::Mat decode_picture(const std::string& path, const PictureInfo& info);

// A decoded picture, or why there is none.
struct Picture {
  cv::Mat im;           // empty when refused or undecodable
  std::string refusal;  // when `im` is empty: read_picture_info()'s
                        // refusal, or "cannot decode the picture"
  PictureCheck header;  // what read_picture_info() found
};

// read_picture_info(), then decode_picture() when the file is admitted.
// Throws ImageLibraryError when the library raises.
Picture read_picture(const std::string& path);

}  // namespace quillbox

#endif  // QUILLBOX_PICTURE_DECODE_PICTURE_H_
