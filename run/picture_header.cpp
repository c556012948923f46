#include "run/picture_header.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace quillbox {
namespace {

// Markers that stand alone, without a length field.
bool is_standalone(int marker) {
  return marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8);
}

// Start-of-frame markers of every coding process; 0xc4 (Huffman tables),
// 0xc8 (reserved) and 0xcc (arithmetic conditioning) share the range.
bool is_start_of_frame(int marker) {
  return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 &&
         marker != 0xcc;
}

constexpr int kStartOfImage = 0xd8;
constexpr int kEndOfImage = 0xd9;
constexpr int kStartOfScan = 0xda;

// The next marker code: skips bytes up to a 0xff, then fill bytes 0xff;
// 0xff 0x00 is no marker and is skipped too. -1 at the end of the file.
int next_marker(std::istream& in) {
  for (;;) {
    int c = in.get();
    while (c != EOF && c != 0xff) c = in.get();
    while (c == 0xff) c = in.get();
    if (c == EOF) return -1;
    if (c != 0) return c;
  }
}

int read_u16(std::istream& in) {
  const int high = in.get();
  const int low = in.get();
  if (high == EOF || low == EOF) return -1;
  return (high << 8) | low;
}

}  // namespace

std::optional<FrameSize> jpeg_frame_size(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in || in.get() != 0xff || in.get() != kStartOfImage) {
    return std::nullopt;
  }
  for (;;) {
    const int marker = next_marker(in);
    if (marker < 0 || marker == kEndOfImage || marker == kStartOfScan) {
      return std::nullopt;
    }
    if (is_standalone(marker)) continue;
    const int length = read_u16(in);
    if (length < 0) return std::nullopt;
    if (is_start_of_frame(marker)) {
      const int precision = in.get();
      const int height = read_u16(in);
      const int width = read_u16(in);
      if (precision == EOF || height < 0 || width < 0) return std::nullopt;
      return FrameSize{width, height};
    }
    // The decoder reads a length below 2, which would count less than
    // the length field itself, as a segment without data.
    if (length > 2 && !in.ignore(length - 2)) return std::nullopt;
  }
}

namespace {

// A regular file that begins with the signature by which the image library
// picks its JPEG decoder. Opened without blocking and checked first, so
// that a FIFO or a device under a ".jpg" name is refused instead of
// stalling the run or being read without end.
bool starts_as_jpeg(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  unsigned char start[3];
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  const bool jpeg = regular && ::read(fd, start, 3) == 3 && start[0] == 0xff &&
                    start[1] == kStartOfImage && start[2] == 0xff;
  ::close(fd);
  return jpeg;
}

}  // namespace

std::optional<std::string> picture_header_fault(
    const std::string& jpg_in_file) {
  if (!starts_as_jpeg(jpg_in_file)) return "cannot decode the picture";
  // Without a frame header the decoder fails too; refusing here keeps any
  // file whose size is unknown away from it.
  const std::optional<FrameSize> size = jpeg_frame_size(jpg_in_file);
  if (!size) return "cannot decode the picture";
  if (size->width * size->height > kMaxPicturePixels) {
    return "picture of " + std::to_string(size->width) + "x" +
           std::to_string(size->height) +
           " pixels is larger than the limit of " +
           std::to_string(kMaxPicturePixels) + " pixels";
  }
  return std::nullopt;
}

}  // namespace quillbox
