// The header of a JPEG file as the image library's JPEG decoder reads it
// (libjpeg's jpeg_read_header), and the EXIF orientation it applies.
#ifndef QUILLBOX_PICTURE_JPEG_HEADER_H_
#define QUILLBOX_PICTURE_JPEG_HEADER_H_

#include <cstddef>
#include <optional>
#include <string>

#include "picture/picture_info.h"

namespace quillbox {

// Reads the JPEG file open on `fd` (from its start; the descriptor's
// offset is left anywhere) up to its first scan header. nullopt where
// libjpeg fails on the header, as the decoder would; its warnings are
// not printed. `refusal`, when given, then receives why where the frame
// declares a side past libjpeg's largest, 65500 ("picture of 65535x8
// pixels is larger than libjpeg's limit of 65500 pixels a side"), and is
// left as it is otherwise. Takes no pixel memory.
std::optional<PictureInfo> read_jpeg_info(int fd,
                                          std::string* refusal = nullptr);

// The orientation that the image library reads from the payload of a
// JPEG's first APP1 segment (the TIFF structure after its 6-byte "Exif"
// header), read the way the library reads it: the first orientation
// entry of the first directory, kept even when a later entry is broken;
// 1 when there is none. Values outside 1 to 8 are returned as they are
// (the library leaves the picture as it is for them).
int exif_payload_orientation(const unsigned char* app1, size_t size);

}  // namespace quillbox

#endif  // QUILLBOX_PICTURE_JPEG_HEADER_H_
