#include "check/picture_facts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "picture/jpeg_header.h"
#include "picture/picture_info.h"

namespace quillbox {
namespace {

// Enough for the start of image, a JFIF segment and the largest APP1
// segment, where the orientation is.
constexpr size_t kHeadBytes = 2 * 65536 + 64;

bool starts_with(const std::vector<unsigned char>& head, const char* magic,
                 size_t size, size_t at = 0) {
  return head.size() >= at + size &&
         std::memcmp(head.data() + at, magic, size) == 0;
}

std::string format_of(const std::vector<unsigned char>& head) {
  if (head.size() >= 3 && head[0] == 0xff && head[1] == 0xd8 &&
      head[2] == 0xff) {
    return "JPEG";
  }
  if (starts_with(head, "\x89PNG\r\n\x1a\n", 8)) return "PNG";
  if (starts_with(head, "GIF87a", 6) || starts_with(head, "GIF89a", 6)) {
    return "GIF";
  }
  if (starts_with(head, "BM", 2)) return "BMP";
  if (starts_with(head, "RIFF", 4) && starts_with(head, "WEBP", 4, 8)) {
    return "WebP";
  }
  if (starts_with(head, "II*\0", 4) || starts_with(head, "MM\0*", 4)) {
    return "TIFF";
  }
  return "";
}

uint32_t big_endian(const unsigned char* p, int bytes) {
  uint32_t value = 0;
  for (int k = 0; k < bytes; ++k) value = (value << 8) | p[k];
  return value;
}

// The TIFF structure inside an EXIF segment, in either byte order.
class TiffReader {
 public:
  TiffReader(const unsigned char* data, size_t size)
      : data_(data), size_(size), little_(size >= 2 && data[0] == 'I') {}
  bool has(size_t at, size_t bytes) const {
    return at <= size_ && bytes <= size_ - at;
  }
  uint32_t get(size_t at, int bytes) const {
    if (!little_) return big_endian(data_ + at, bytes);
    uint32_t value = 0;
    for (int k = bytes - 1; k >= 0; --k) value = (value << 8) | data_[at + k];
    return value;
  }

 private:
  const unsigned char* data_;
  size_t size_;
  bool little_;
};

// The orientation tag (0x0112) of IFD0 of one EXIF payload (after
// "Exif\0\0"), or 0 when it has none.
int orientation_in_tiff(const unsigned char* data, size_t size) {
  if (size < 8 || !((data[0] == 'I' && data[1] == 'I') ||
                    (data[0] == 'M' && data[1] == 'M'))) {
    return 0;
  }
  const TiffReader tiff(data, size);
  if (tiff.get(2, 2) != 42) return 0;
  const size_t ifd = tiff.get(4, 4);
  if (!tiff.has(ifd, 2)) return 0;
  const size_t entries = tiff.get(ifd, 2);
  for (size_t k = 0; k < entries; ++k) {
    const size_t entry = ifd + 2 + 12 * k;
    if (!tiff.has(entry, 12)) return 0;
    if (tiff.get(entry, 2) != 0x0112) continue;
    const uint32_t type = tiff.get(entry + 2, 2);
    if (type != 3) return 0;  // SHORT
    return static_cast<int>(tiff.get(entry + 8, 2));
  }
  return 0;
}

std::optional<std::string> open_fault(int error) {
  return std::string("cannot open: ") + std::strerror(error);
}

}  // namespace

int exif_orientation(const unsigned char* jpeg, size_t size) {
  size_t at = 2;  // after the start of image
  while (at + 4 <= size) {
    if (jpeg[at] != 0xff) return 1;
    const int marker = jpeg[at + 1];
    if (marker == 0xff) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xda || marker == 0xd9) return 1;  // scan or end
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      at += 2;
      continue;
    }
    const size_t length = big_endian(jpeg + at + 2, 2);
    if (length < 2) return 1;
    const unsigned char* payload = jpeg + at + 4;
    const size_t payload_size = std::min(length - 2, size - (at + 4));
    if (marker == 0xe1 && payload_size >= 6 &&
        std::memcmp(payload, "Exif\0\0", 6) == 0) {
      const int orientation =
          orientation_in_tiff(payload + 6, payload_size - 6);
      return orientation >= 1 && orientation <= 8 ? orientation : 1;
    }
    at += 2 + length;
  }
  return 1;
}

PictureFacts read_picture_facts(const std::string& path) {
  PictureFacts facts;
  // Not blocking, and nothing but regular files: a FIFO or a device
  // under a picture's name is never read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    facts.fault = open_fault(errno);
    return facts;
  }
  std::vector<unsigned char> head(kHeadBytes);
  struct stat info;
  size_t got = 0;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    facts.fault = "not a regular file";
    return facts;
  }
  while (got < head.size()) {
    const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  head.resize(got);

  facts.format = format_of(head);
  if (facts.format.empty()) {
    facts.fault = "not a picture";
    return facts;
  }
  if (facts.format == "PNG" && head.size() >= 24 &&
      std::memcmp(head.data() + 12, "IHDR", 4) == 0) {
    facts.stored_width = big_endian(head.data() + 16, 4);
    facts.stored_height = big_endian(head.data() + 20, 4);
  }
  if (facts.format != "JPEG") return facts;

  // The frame header as the decoder reads it.
  const int jpeg_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  std::optional<PictureInfo> size;
  if (jpeg_fd >= 0) {
    size = read_jpeg_info(jpeg_fd);
    ::close(jpeg_fd);
  }
  if (!size) {
    facts.fault = "truncated or damaged JPEG: no frame header";
    return facts;
  }
  facts.stored_width = size->width;
  facts.stored_height = size->height;
  facts.orientation = exif_orientation(head.data(), head.size());
  if (size->width * size->height > kMaxPicturePixels) {
    facts.fault = "picture of " + std::to_string(size->width) + "x" +
                  std::to_string(size->height) +
                  " pixels is larger than the limit of " +
                  std::to_string(kMaxPicturePixels) + " pixels";
  }
  return facts;
}

}  // namespace quillbox
