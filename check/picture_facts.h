// What the check learns of a picture from its header alone: the format
// its bytes hold, its size, and the EXIF orientation that the image
// library applies when it decodes it. No pixel is decoded.
#ifndef QUILLBOX_CHECK_PICTURE_FACTS_H_
#define QUILLBOX_CHECK_PICTURE_FACTS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "picture/picture_info.h"

namespace quillbox {

struct PictureFacts {
  // The format the file's contents hold ("JPEG", "PNG", "BMP", "WebP",
  // "TIFF"), when known; empty when they hold none the run decodes.
  std::string format;
  // Why a marking run would not decode the file, when it would not: the
  // run's own message ("cannot decode the picture", "picture of WxH
  // pixels is larger than the limit of N pixels", "cannot open the
  // picture: ...", "a DICOM file, not a picture format this run decodes"),
  // with what the header tells of why ("...: its JPEG header is
  // truncated or damaged", ": not a picture", ": not a regular file").
  std::optional<std::string> fault;
  // The stored pixels' width and height, when the header gave them.
  std::optional<int64_t> stored_width;
  std::optional<int64_t> stored_height;
  // The EXIF orientation tag (1 to 8), 1 when there is none.
  int orientation = 1;

  bool size_known() const { return stored_width && stored_height; }
  // Orientations 5 to 8 turn the picture by a quarter: the library's
  // decoded picture has width and height exchanged.
  bool transposed() const { return orientation >= 5 && orientation <= 8; }
  // REQUIRES: size_known(). The size as the library decodes the picture.
  int64_t width() const {
    return transposed() ? *stored_height : *stored_width;
  }
  int64_t height() const {
    return transposed() ? *stored_width : *stored_height;
  }
};

// Reads the header of the picture at `path` with the run's own header
// readers (picture/picture_info.h). Never throws but std::bad_alloc: a
// file that cannot be read gives `fault`.
PictureFacts read_picture_facts(const std::string& path);

// The same from what read_picture_info(path) already gave.
PictureFacts picture_facts_from(const std::string& path,
                                const PictureCheck& header);

}  // namespace quillbox

#endif  // QUILLBOX_CHECK_PICTURE_FACTS_H_
