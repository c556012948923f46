// What the run checks of a picture file before handing it to the decoder:
// that it is a JPEG, and that its frame header asks for a bounded amount
// of pixel memory.
#ifndef QUILLBOX_RUN_PICTURE_HEADER_H_
#define QUILLBOX_RUN_PICTURE_HEADER_H_

#include <cstdint>
#include <optional>
#include <string>

namespace quillbox {

// The largest picture the run decodes: 8192 x 8192 pixels, 192 MiB in
// three 8-bit channels. A header may claim up to 65535 x 65535 pixels, and
// the decoder would allocate all of it before reading one pixel.
constexpr int64_t kMaxPicturePixels = int64_t{1} << 26;

struct FrameSize {
  int64_t width;
  int64_t height;
};

// The width and height that the frame header of the JPEG file at `path`
// declares, found by walking its markers the way the decoder does (bytes
// between markers are skipped). nullopt when the file cannot be read,
// does not begin with a JPEG start marker, or ends or reaches its scan
// before a frame header, where the decoder fails as well.
std::optional<FrameSize> jpeg_frame_size(const std::string& path);

// Why the file at `jpg_in_file` is not handed to the decoder, or nullopt
// when it may be: "cannot decode the picture" when it is not a regular
// file beginning with the JPEG start marker and a marker after it, or has
// no frame header; "picture of WxH pixels is larger than the limit of N
// pixels" when its frame header declares more than kMaxPicturePixels. The
// image library has decoders for many other formats behind the same call,
// and some of them abort the process or take gigabytes on a malformed
// file; only its JPEG decoder is used.
std::optional<std::string> picture_header_fault(const std::string& jpg_in_file);

}  // namespace quillbox

#endif  // QUILLBOX_RUN_PICTURE_HEADER_H_
