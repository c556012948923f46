// What the check learns of a picture from its header alone: the format
// its bytes hold, its size, and the EXIF orientation that the image
// library applies when it decodes it. No pixel is decoded.
#ifndef QUILLBOX_CHECK_PICTURE_FACTS_H_
#define QUILLBOX_CHECK_PICTURE_FACTS_H_

#include <cstdint>
#include <optional>
#include <string>

namespace quillbox {

struct PictureFacts {
  // "JPEG", "PNG", "GIF", "BMP", "WebP" or "TIFF" by the file's first
  // bytes; empty when it holds none of them.
  std::string format;
  // Why a marking run cannot decode the file, when it cannot: "not a
  // regular file", "not a picture", a truncated JPEG, a frame larger than
  // the run decodes, or the error opening it. Not set for another format
  // whose header was read (the kind says it is not a JPEG).
  std::optional<std::string> fault;
  // The stored pixels' width and height, when the header gave them.
  std::optional<int64_t> stored_width;
  std::optional<int64_t> stored_height;
  // The EXIF orientation tag (1 to 8), 1 when there is none.
  int orientation = 1;

  bool size_known() const { return stored_width && stored_height; }
  // Orientations 5 to 8 turn the picture by a quarter: the library's
  // decoded picture has width and height exchanged.
  bool transposed() const { return orientation >= 5 && orientation <= 8; }
  // REQUIRES: size_known(). The size as the library decodes the picture.
  int64_t width() const {
    return transposed() ? *stored_height : *stored_width;
  }
  int64_t height() const {
    return transposed() ? *stored_width : *stored_height;
  }
};

// Reads the header of the picture at `path`. Never throws: a file that
// cannot be read gives `fault`.
PictureFacts read_picture_facts(const std::string& path);

// The EXIF orientation that the APP1 segments of `jpeg` (the first bytes
// of a JPEG file, up to its frame header or more) declare, or 1.
int exif_orientation(const unsigned char* jpeg, size_t size);

}  // namespace quillbox

#endif  // QUILLBOX_CHECK_PICTURE_FACTS_H_
