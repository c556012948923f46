// Decoding a picture file with the image library, once its header has
// been checked, from the very file that was checked.
#ifndef QUILLBOX_PICTURE_DECODE_PICTURE_H_
#define QUILLBOX_PICTURE_DECODE_PICTURE_H_

#include <string>

#include <opencv2/core.hpp>

#include "picture/picture_info.h"

namespace quillbox {

// The picture in `file` as `cv::imread` gives it in its default colour
// reading (three 8-bit channels, BGR, EXIF orientation applied): the
// library's own pixels, decoded by libjpeg-turbo directly for the JPEGs
// where that gives the same (picture/jpeg_turbo.h), with the same
// warnings on stderr; the one place where every admitted format is
// decoded. Reads only the open file of `file`, never a name: a file put
// in its place after the check is not seen, and contents rewritten in
// place since are refused unless they are still a picture of the format
// and size checked. `path` names the picture in errors. An empty Mat when
// the file was refused or the decoder fails on it.
// Throws ImageLibraryError when the library raises. With `warnings`, the
// warnings libjpeg-turbo gives (one line each, "Premature end of JPEG
// file\n") are added there rather than printed.
cv::Mat decode_picture(const OpenedPicture& file, const std::string& path,
                       std::string* warnings = nullptr);

// A decoded picture, or why there is none.
struct Picture {
  cv::Mat im;           // empty when refused or undecodable
  std::string refusal;  // when `im` is empty: read_picture_info()'s
                        // refusal, or "cannot decode the picture"
  PictureCheck header;  // what read_picture_info() found
};

// decode_picture() of `file` when its check admitted it.
// Throws ImageLibraryError when the library raises.
// `warnings` as for decode_picture().
Picture read_picture(OpenedPicture file, const std::string& path,
                     std::string* warnings = nullptr);
// read_picture(open_picture(path), path).
Picture read_picture(const std::string& path);

}  // namespace quillbox

#endif  // QUILLBOX_PICTURE_DECODE_PICTURE_H_
