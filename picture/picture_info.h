// What a picture file declares about itself, read from its header before
// any pixel memory is taken, and what decoding it will cost in memory.
#ifndef QUILLBOX_PICTURE_PICTURE_INFO_H_
#define QUILLBOX_PICTURE_PICTURE_INFO_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "picture/picture_format.h"

namespace quillbox {

// How a JPEG is coded, as its frame and first scan headers say.
struct JpegCoding {
  enum class Process { kSequential, kProgressive };
  enum class Colour { kGrey, kYCbCr, kRgb, kCmyk, kYcck, kUnknown };
  struct Sampling {
    int horizontal;
    int vertical;
  };
  Process process = Process::kSequential;
  bool arithmetic = false;  // arithmetic coding, else Huffman (baseline)
  // More than one scan (progressive, or components in scans of their own):
  // the decoder then holds the coefficients of the whole picture.
  bool multiple_scans = false;
  int precision = 8;  // bits per sample
  Colour colour = Colour::kUnknown;
  std::vector<Sampling> sampling;  // one per component, in frame order
};

struct PictureInfo {
  PictureFormat format = PictureFormat::kUnknown;  // always admitted()
  // As stored, before the orientation is applied.
  int64_t width = 0;
  int64_t height = 0;
  // The EXIF orientation (1 to 8) that the image library applies when it
  // decodes (it reads one from JPEG and PNG files); 1 when there is none.
  int orientation = 1;
  int64_t file_bytes = 0;
  int channels = 0;         // samples per pixel as stored (alpha included)
  int bits_per_sample = 0;  // as stored
  // JPEG only.
  JpegCoding jpeg;
  // WebP only.
  bool lossless = false;
  bool animated = false;
  // TIFF only: the strip or tile that the decoder reads at a time.
  int64_t tile_width = 0;
  int64_t tile_height = 0;
};

// The largest picture the image library decodes: 2^30 pixels, and 2^20
// pixels on either side, unless the environment moves these limits
// (OPENCV_IO_MAX_IMAGE_PIXELS, _WIDTH, _HEIGHT); read_picture_info() then
// leaves the size to the library.
constexpr int64_t kMaxPicturePixels = int64_t{1} << 30;
constexpr int64_t kMaxPictureSide = int64_t{1} << 20;

// Either the picture's info, or why it is not handed to the decoder.
struct PictureCheck {
  std::optional<PictureInfo> info;
  // Set when `info` is not: "cannot open the picture: <strerror>", "a DICOM
  // file, not a picture format this run decodes", "picture of WxH pixels
  // is larger than the limit of 1073741824 pixels", "picture of 65535x8
  // pixels is larger than libjpeg's limit of 65500 pixels a side",
  // "cannot decode the picture: not a regular file" (a FIFO, a device),
  // "cannot decode the picture" (no readable header, or no format at all).
  std::string refusal;
};

// An open file descriptor, closed with its owner.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(FileDescriptor&& other) noexcept;
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  int get() const { return fd_; }  // -1 when none

 private:
  int fd_ = -1;
};

// A picture file as it was checked, held open so that what is decoded is
// the file that was checked, whatever its name comes to mean meanwhile.
struct OpenedPicture {
  FileDescriptor file;  // open when check.info is set
  PictureCheck check;
};

// Opens `path` without blocking (O_NONBLOCK, close-on-exec) and reads its
// header. Only regular files of an admitted format are read beyond their
// first bytes, so a FIFO or a device never stalls the caller. Reads
// nothing else and never throws but std::bad_alloc.
OpenedPicture open_picture(const std::string& path);

// open_picture(path).check, the file closed again.
PictureCheck read_picture_info(const std::string& path);

// The bytes of memory that decoding the picture takes at its peak: the
// decoded picture (three 8-bit channels) plus what the decoder holds for
// its coding (a progressive JPEG's coefficients, the file's bytes when
// the image library decodes them, a turned copy for an EXIF orientation
// of 5 to 8). Checked against measured peaks: docs/pictures.md.
int64_t decode_cost_bytes(const PictureInfo& info);

}  // namespace quillbox

#endif  // QUILLBOX_PICTURE_PICTURE_INFO_H_
