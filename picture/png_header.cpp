#include "picture/png_header.h"

#include <png.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>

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

}  // namespace

std::optional<PictureInfo> read_png_info(int fd) {
  const int own = ::dup(fd);
  if (own < 0) return std::nullopt;
  FILE* file = ::fdopen(own, "rb");
  if (!file) {
    ::close(own);
    return std::nullopt;
  }
  RawHeader raw{};
  const bool read =
      std::fseek(file, 0, SEEK_SET) == 0 && read_raw_header(file, &raw);
  std::fclose(file);
  if (!read) return std::nullopt;
  PictureInfo info;
  info.format = PictureFormat::kPng;
  info.width = raw.width;
  info.height = raw.height;
  info.channels = raw.channels;
  info.bits_per_sample = raw.bit_depth;
  return info;
}

}  // namespace quillbox
