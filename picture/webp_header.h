// The header of a WebP file as libwebp reads it for the image library.
#ifndef QUILLBOX_PICTURE_WEBP_HEADER_H_
#define QUILLBOX_PICTURE_WEBP_HEADER_H_

#include <optional>
#include <string_view>

#include "picture/picture_info.h"

namespace quillbox {

// How many leading bytes the image library gives libwebp to read the
// header from.
constexpr size_t kWebpHeaderBytes = 32;

// The canvas size, alpha, animation and coding (lossy or lossless) that
// the first kWebpHeaderBytes of `head` declare. nullopt when libwebp
// does not take them as a WebP header.
std::optional<PictureInfo> read_webp_info(std::string_view head);

}  // namespace quillbox

#endif  // QUILLBOX_PICTURE_WEBP_HEADER_H_
