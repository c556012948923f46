#include "picture/png_header.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "picture/fd_stream.h"
#include "picture/jpeg_header.h"

namespace quillbox {
namespace {

void on_warning(png_structp, png_const_charp) {}
void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

struct RawHeader {
  png_uint_32 width, height;
  int bit_depth, channels;
};

bool read_raw_header(FILE* file, RawHeader* out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr,
                                           on_error, on_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  out->width = png_get_image_width(png, info);
  out->height = png_get_image_height(png, info);
  out->bit_depth = png_get_bit_depth(png, info);
  out->channels = png_get_channels(png, info);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

uint32_t big_endian(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 |
         p[3];
}

// The orientation in the file's first eXIf chunk, wherever it lies (the
// image library takes it from before or after the image data), as the
// library reads it; 1 when there is none. Walks the chunk headers only.
int exif_chunk_orientation(int fd) {
  off_t at = 8;  // after the signature
  for (;;) {
    unsigned char header[8];
    if (::pread(fd, header, sizeof header, at) != sizeof header) return 1;
    const uint32_t length = big_endian(header);
    if (length > 0x7fffffff) return 1;  // libpng's own limit
    const std::string_view type(reinterpret_cast<const char*>(header + 4), 4);
    if (type == "IEND") return 1;
    if (type == "eXIf") {
      // libpng keeps only a payload that starts with a byte order mark.
      constexpr uint32_t kMaxPayload = 1 << 20;
      std::vector<unsigned char> payload(std::min(length, kMaxPayload));
      if (::pread(fd, payload.data(), payload.size(), at + 8) !=
              static_cast<ssize_t>(payload.size()) ||
          payload.size() < 2 ||
          !((payload[0] == 'I' && payload[1] == 'I') ||
            (payload[0] == 'M' && payload[1] == 'M'))) {
        return 1;
      }
      return exif_payload_orientation(payload.data(), payload.size());
    }
    at += off_t{12} + length;
  }
}

}  // namespace

std::optional<PictureInfo> read_png_info(int fd) {
  RawHeader raw{};
  if (!read_from_start(
          fd, [&](FILE* file) { return read_raw_header(file, &raw); })) {
    return std::nullopt;
  }
  PictureInfo info;
  info.format = PictureFormat::kPng;
  info.width = raw.width;
  info.height = raw.height;
  info.channels = raw.channels;
  info.bits_per_sample = raw.bit_depth;
  info.orientation = exif_chunk_orientation(fd);
  return info;
}

}  // namespace quillbox
