#include "picture/picture_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "picture/bmp_header.h"
#include "picture/jpeg_header.h"
#include "picture/png_header.h"
#include "picture/tiff_header.h"
#include "picture/webp_header.h"

namespace quillbox {
namespace {

PictureCheck refused(std::string reason) {
  return PictureCheck{std::nullopt, std::move(reason)};
}

PictureCheck cannot_open(int error_number) {
  return refused(std::string("cannot open the picture: ") +
                 std::strerror(error_number));
}

std::string with_article(const std::string& name) {
  const bool vowel =
      std::string_view("AEIOU").find(name[0]) != std::string_view::npos;
  return (vowel ? "an " : "a ") + name;
}

std::string read_head(int fd, size_t bytes) {
  std::string head(bytes, '\0');
  size_t done = 0;
  while (done < bytes) {
    const ssize_t got =
        ::pread(fd, head.data() + done, bytes - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  head.resize(done);
  return head;
}

// `refusal` receives why a header that is not read is refused, where
// its reader can tell more than that it cannot be read.
std::optional<PictureInfo> read_header(PictureFormat format, int fd,
                                       const std::string& head,
                                       std::string* refusal) {
  switch (format) {
    case PictureFormat::kJpeg:
      return read_jpeg_info(fd, refusal);
    case PictureFormat::kPng:
      return read_png_info(fd);
    case PictureFormat::kBmp:
      return read_bmp_info(head);
    case PictureFormat::kWebp:
      return read_webp_info(head);
    case PictureFormat::kTiff:
      return read_tiff_info(fd);
    default:
      return std::nullopt;
  }
}

int64_t round_up(int64_t value, int64_t step) {
  return (value + step - 1) / step * step;
}

// libjpeg's buffer of every DCT coefficient, which it holds whole when
// the picture comes in more than one scan: each component's 8x8 blocks,
// padded to whole MCUs, 64 coefficients of 2 bytes per block.
int64_t jpeg_coefficient_bytes(const PictureInfo& info) {
  int max_h = 1, max_v = 1;
  for (const JpegCoding::Sampling& s : info.jpeg.sampling) {
    max_h = std::max(max_h, s.horizontal);
    max_v = std::max(max_v, s.vertical);
  }
  int64_t bytes = 0;
  for (const JpegCoding::Sampling& s : info.jpeg.sampling) {
    const int64_t blocks_wide =
        (info.width * s.horizontal + 8 * max_h - 1) / (8 * max_h);
    const int64_t blocks_high =
        (info.height * s.vertical + 8 * max_v - 1) / (8 * max_v);
    bytes += round_up(blocks_wide, s.horizontal) *
             round_up(blocks_high, s.vertical) * 64 * 2;
  }
  return bytes;
}

int64_t decoder_working_bytes(const PictureInfo& info) {
  const int64_t pixels = info.width * info.height;
  switch (info.format) {
    case PictureFormat::kJpeg: {
      // Single-scan pictures are decoded a row of MCUs at a time.
      const int64_t rows = info.width * 4 * 16 * 3;
      const int64_t coding =
          info.jpeg.multiple_scans ? jpeg_coefficient_bytes(info) + rows : rows;
      // The image library decodes what libjpeg-turbo is not given from
      // the file's bytes, read whole (decode_picture).
      const bool direct = info.jpeg.precision == 8 &&
                          (info.jpeg.colour == JpegCoding::Colour::kGrey ||
                           info.jpeg.colour == JpegCoding::Colour::kYCbCr ||
                           info.jpeg.colour == JpegCoding::Colour::kRgb);
      return coding + (direct ? 0 : info.file_bytes);
    }
    case PictureFormat::kPng:
      // The file's bytes, read whole; row pointers, and libpng's current
      // and previous rows.
      return info.file_bytes + info.height * 8 + info.width * 8 * 2;
    case PictureFormat::kBmp:
      return info.file_bytes + info.width * 4 + 4096;
    case PictureFormat::kWebp: {
      // The decoder is given the whole file in memory, decodes pictures
      // with alpha into a four-channel copy first, and a lossless
      // picture's pixels pass through libwebp's own ARGB buffer.
      int64_t bytes = info.file_bytes;
      if (info.channels == 4) bytes += pixels * 4;
      if (info.lossless) bytes += pixels * 4;
      return bytes + info.width * 4 * 32;
    }
    case PictureFormat::kTiff: {
      // libtiff reads the file from memory (its bytes, read whole); then
      // one strip or tile at a time, the
      // decoder's buffer (RGBA for 8-bit samples) and libtiff's decoded
      // strip.
      const int64_t tile = info.tile_width * info.tile_height;
      const int64_t sample_bytes = std::max(1, info.bits_per_sample / 8);
      const int64_t buffer = info.bits_per_sample <= 8
                                 ? tile * 4
                                 : tile * info.channels * sample_bytes;
      return info.file_bytes + buffer + tile * info.channels * sample_bytes;
    }
    default:
      return 0;
  }
}

}  // namespace

namespace {

// The check of the file open as `fd`: what read_picture_info() says.
PictureCheck check_picture(int fd) {
  struct stat status;
  if (::fstat(fd, &status) != 0) return cannot_open(errno);
  if (S_ISDIR(status.st_mode)) return cannot_open(EISDIR);
  // A FIFO or a device is never read: it could block or never end.
  if (!S_ISREG(status.st_mode)) {
    return refused("cannot decode the picture: not a regular file");
  }

  const std::string head = read_head(fd, kSniffBytes);
  const PictureFormat format = sniff_format(head);
  if (format == PictureFormat::kUnknown) {
    return refused("cannot decode the picture");
  }
  if (!admitted(format)) {
    return refused(with_article(format_name(format)) +
                   " file, not a picture format this run decodes");
  }
  std::string refusal = "cannot decode the picture";
  std::optional<PictureInfo> info = read_header(format, fd, head, &refusal);
  if (!info || info->width <= 0 || info->height <= 0) {
    return refused(std::move(refusal));
  }
  info->file_bytes = status.st_size;
  // The environment can move the library's limits; the library then
  // decides alone, so that nothing it decodes is refused here.
  static const bool limits_moved = std::getenv("OPENCV_IO_MAX_IMAGE_WIDTH") ||
                                   std::getenv("OPENCV_IO_MAX_IMAGE_HEIGHT") ||
                                   std::getenv("OPENCV_IO_MAX_IMAGE_PIXELS");
  if (limits_moved) return PictureCheck{std::move(info), ""};
  const std::string size =
      std::to_string(info->width) + "x" + std::to_string(info->height);
  if (info->width > kMaxPictureSide || info->height > kMaxPictureSide) {
    return refused("picture of " + size +
                   " pixels is larger than the limit of " +
                   std::to_string(kMaxPictureSide) + " pixels a side");
  }
  if (info->width * info->height > kMaxPicturePixels) {
    return refused("picture of " + size +
                   " pixels is larger than the limit of " +
                   std::to_string(kMaxPicturePixels) + " pixels");
  }
  return PictureCheck{std::move(info), ""};
}

}  // namespace

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OpenedPicture open_picture(const std::string& path) {
  OpenedPicture opened;
  opened.file =
      FileDescriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (opened.file.get() < 0) {
    opened.check = cannot_open(errno);
    return opened;
  }
  opened.check = check_picture(opened.file.get());
  if (!opened.check.info) opened.file = FileDescriptor();
  return opened;
}

PictureCheck read_picture_info(const std::string& path) {
  return open_picture(path).check;
}

int64_t decode_cost_bytes(const PictureInfo& info) {
  const int64_t decoded = info.width * info.height * 3;
  // Orientations 5 to 8 transpose the picture into a new one.
  const int64_t turned =
      info.orientation >= 5 && info.orientation <= 8 ? decoded : 0;
  // The decoders' state, tables and allocation rounding.
  constexpr int64_t kDecoderState = int64_t{1} << 20;
  return decoded + turned + decoder_working_bytes(info) + kDecoderState;
}

}  // namespace quillbox
