// The header of a BMP file, read as the image library's BMP decoder reads
// it.
#ifndef QUILLBOX_PICTURE_BMP_HEADER_H_
#define QUILLBOX_PICTURE_BMP_HEADER_H_

#include <optional>
#include <string_view>

#include "picture/picture_info.h"

namespace quillbox {

// The size and depth that `head` (the first bytes of a BMP file, at least
// its file and info headers) declares: a Windows info header of 36 bytes
// or more, or an OS/2 one of 12. A negative height (rows stored top down)
// counts as its magnitude. nullopt for any other header, or a size the
// decoder cannot take (not positive).
std::optional<PictureInfo> read_bmp_info(std::string_view head);

// How many leading bytes read_bmp_info() needs.
constexpr size_t kBmpHeaderBytes = 30;

}  // namespace quillbox

#endif  // QUILLBOX_PICTURE_BMP_HEADER_H_
