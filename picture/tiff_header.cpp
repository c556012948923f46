#include "picture/tiff_header.h"

#include <tiffio.h>
#include <unistd.h>

#include <cstdarg>
#include <limits>

namespace quillbox {
namespace {

// Handled here, so that libtiff's global handlers (which print) are not
// called for this file.
int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

std::optional<PictureInfo> read_tiff_info(int fd) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
  // libtiff closes the descriptor it is given.
  const int own = ::dup(fd);
  if (own < 0) return std::nullopt;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
  // "m": no memory mapping, so that a file cut short while it is read
  // gives an error rather than a signal.
  TIFF* tiff = TIFFFdOpenExt(own, "picture", "rm", options);
  TIFFOpenOptionsFree(options);
  if (!tiff) {
    ::close(own);
    return std::nullopt;
  }
  uint32_t width = 0, height = 0;
  uint16_t bits = 1, samples = 1;
  const bool sized = TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) == 1 &&
                     TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) == 1;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  uint32_t tile_width = 0, tile_height = 0;
  const bool tiled = TIFFIsTiled(tiff);
  if (tiled) {
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tile_width);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tile_height);
  } else {
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &tile_height);
  }
  TIFFClose(tiff);
  if (!sized) return std::nullopt;
  // As the decoder does: a strip is as wide as the picture, and a strip
  // height of "all rows" or none means the whole picture.
  if (tile_width == 0) tile_width = width;
  if (tile_height == 0 ||
      (!tiled && tile_height == std::numeric_limits<uint32_t>::max())) {
    tile_height = height;
  }
  PictureInfo info;
  info.format = PictureFormat::kTiff;
  info.width = width;
  info.height = height;
  info.channels = samples;
  info.bits_per_sample = bits;
  info.tile_width = tile_width;
  info.tile_height = std::min<int64_t>(tile_height, height);
  return info;
}

}  // namespace quillbox
