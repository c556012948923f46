// The first directory of a TIFF file as libtiff reads it for the image
// library.
#ifndef QUILLBOX_PICTURE_TIFF_HEADER_H_
#define QUILLBOX_PICTURE_TIFF_HEADER_H_

#include <optional>

#include "picture/picture_info.h"

namespace quillbox {

// Opens the TIFF file on `fd` with libtiff (which reads its first
// directory) and takes its size, samples and the strip or tile the
// decoder reads at a time. nullopt where libtiff fails on it; its
// warnings and errors are not printed.
std::optional<PictureInfo> read_tiff_info(int fd);

}  // namespace quillbox

#endif  // QUILLBOX_PICTURE_TIFF_HEADER_H_
