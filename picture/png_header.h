// The header of a PNG file as libpng reads it for the image library.
#ifndef QUILLBOX_PICTURE_PNG_HEADER_H_
#define QUILLBOX_PICTURE_PNG_HEADER_H_

#include <optional>

#include "picture/picture_info.h"

namespace quillbox {

// Reads the PNG file open on `fd` (from its start) up to its first image
// data chunk, with libpng's own checks and limits (1,000,000 pixels a
// side), and the EXIF orientation of its first eXIf chunk, which the
// image library applies. nullopt where libpng fails on it; its warnings
// are not printed.
std::optional<PictureInfo> read_png_info(int fd);

}  // namespace quillbox

#endif  // QUILLBOX_PICTURE_PNG_HEADER_H_
