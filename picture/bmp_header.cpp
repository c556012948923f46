/*
 * Takes the size and bit depth from fixed little-endian offsets near the start of the file, after
 * the info header's own length, stored at offset 14, has decided which of two layouts applies.
 */
#include "picture/bmp_header.h"

#include <cstdint>

namespace quillbox {
namespace {

uint32_t u16(std::string_view bytes, size_t at) {
  return static_cast<unsigned char>(bytes[at]) |
         static_cast<unsigned char>(bytes[at + 1]) << 8;
}

int32_t i32(std::string_view bytes, size_t at) {
  return static_cast<int32_t>(u16(bytes, at) | u16(bytes, at + 2) << 16);
}

}  // namespace

std::optional<PictureInfo> read_bmp_info(std::string_view head) {
  // Covers every read below: the furthest, the depth at 28, ends at byte 29.
  if (head.size() < kBmpHeaderBytes) return std::nullopt;
  const int32_t header_size = i32(head, 14);
  int64_t width, height;
  int bits;
  if (header_size >= 36) {
    width = i32(head, 18);
    height = i32(head, 22);
    bits = static_cast<int>(u16(head, 28));
  } else if (header_size == 12) {
    width = u16(head, 18);
    height = u16(head, 20);
    bits = static_cast<int>(u16(head, 24));
  } else {
    return std::nullopt;
  }
  // The 64-bit height lets -2147483648 be negated without overflow; the resulting 2147483648 then
  // fails the INT32_MAX check.
  if (height < 0) height = -height;
  if (width <= 0 || height <= 0 || height > INT32_MAX) return std::nullopt;
  PictureInfo info;
  info.format = PictureFormat::kBmp;
  info.width = width;
  info.height = height;
  info.bits_per_sample = bits;
  info.channels = bits == 32 ? 4 : bits >= 16 ? 3 : 1;
  return info;
}

}  // namespace quillbox
