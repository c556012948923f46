#include "picture/jpeg_header.h"

#include <jerror.h>
#include <jpeglib.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include "picture/fd_stream.h"

namespace quillbox {
namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  // The frame's sides, when libjpeg failed for one past its largest.
  JDIMENSION too_large_width = 0, too_large_height = 0;
};

void on_error(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (errors->base.msg_code == JERR_IMAGE_TOO_BIG && cinfo->is_decompressor) {
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
    errors->too_large_width = decompress->image_width;
    errors->too_large_height = decompress->image_height;
  }
  std::longjmp(errors->jump, 1);
}

void on_message(j_common_ptr, int) {}

// What the header gives, copied out of libjpeg's structures before they
// go; plain data only, since the frame it is filled in may be left by
// longjmp.
struct RawHeader {
  JDIMENSION width, height;
  int components, precision;
  boolean progressive, arithmetic, multiple_scans;
  J_COLOR_SPACE colour;
  int sampling[MAX_COMPONENTS][2];
  int orientation;
};

// Returns false when libjpeg fails on the header; `refusal` then says
// why when the frame's size is the reason.
bool read_raw_header(FILE* file, RawHeader* out, std::string* refusal) {
  jpeg_decompress_struct cinfo;
  ErrorManager errors;
  cinfo.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = on_error;
  errors.base.emit_message = on_message;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    if (errors.too_large_width != 0 && refusal) {
      *refusal = "picture of " + std::to_string(errors.too_large_width) + "x" +
                 std::to_string(errors.too_large_height) +
                 " pixels is larger than libjpeg's limit of " +
                 std::to_string(JPEG_MAX_DIMENSION) + " pixels a side";
    }
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xffff);
  jpeg_read_header(&cinfo, TRUE);
  out->width = cinfo.image_width;
  out->height = cinfo.image_height;
  out->components = cinfo.num_components;
  out->precision = cinfo.data_precision;
  out->progressive = cinfo.progressive_mode;
  out->arithmetic = cinfo.arith_code;
  out->multiple_scans = jpeg_has_multiple_scans(&cinfo);
  out->colour = cinfo.jpeg_color_space;
  for (int c = 0; c < cinfo.num_components && c < MAX_COMPONENTS; ++c) {
    out->sampling[c][0] = cinfo.comp_info[c].h_samp_factor;
    out->sampling[c][1] = cinfo.comp_info[c].v_samp_factor;
  }
  // The decoder looks at the first APP1 segment only, whatever it holds.
  out->orientation = 1;
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
    if (m->marker != JPEG_APP0 + 1) continue;
    constexpr unsigned kExifHeader = 6;  // "Exif\0\0"
    if (m->data_length > kExifHeader) {
      out->orientation = exif_payload_orientation(m->data + kExifHeader,
                                                  m->data_length - kExifHeader);
    }
    break;
  }
  jpeg_destroy_decompress(&cinfo);
  return true;
}

JpegCoding::Colour colour_of(J_COLOR_SPACE space) {
  switch (space) {
    case JCS_GRAYSCALE:
      return JpegCoding::Colour::kGrey;
    case JCS_YCbCr:
      return JpegCoding::Colour::kYCbCr;
    case JCS_RGB:
      return JpegCoding::Colour::kRgb;
    case JCS_CMYK:
      return JpegCoding::Colour::kCmyk;
    case JCS_YCCK:
      return JpegCoding::Colour::kYcck;
    default:
      return JpegCoding::Colour::kUnknown;
  }
}

// The TIFF structure of an EXIF payload, read with the bounds checks of
// the library's reader: any read past the end ends the reading.
class ExifData {
 public:
  ExifData(const unsigned char* data, size_t size)
      : data_(data),
        size_(size),
        intel_(size >= 1 && data[0] == 'I' && (size == 1 || data[1] == 'I')) {}

  bool u16(size_t offset, unsigned* value) const {
    if (offset + 1 >= size_) return false;
    *value = intel_ ? data_[offset] | (data_[offset + 1] << 8)
                    : (data_[offset] << 8) | data_[offset + 1];
    return true;
  }
  bool u32(size_t offset, uint32_t* value) const {
    if (offset + 3 >= size_) return false;
    const uint32_t b0 = data_[offset], b1 = data_[offset + 1],
                   b2 = data_[offset + 2], b3 = data_[offset + 3];
    *value = intel_ ? b0 | (b1 << 8) | (b2 << 16) | (b3 << 24)
                    : (b0 << 24) | (b1 << 16) | (b2 << 8) | b3;
    return true;
  }

 private:
  const unsigned char* data_;
  size_t size_;
  bool intel_;
};

// Tags whose value the library's reader reads, with what it reads; a
// failing read there ends the directory.
enum class EntryRead { kNone, kU16, kString, kRationals };

EntryRead read_of(unsigned tag, int* rationals) {
  switch (tag) {
    case 0x010e:  // image description
    case 0x010f:  // make
    case 0x0110:  // model
    case 0x0131:  // software
    case 0x0132:  // date and time
    case 0x8298:  // copyright
      return EntryRead::kString;
    case 0x0112:  // orientation
    case 0x0128:  // resolution unit
    case 0x0213:  // YCbCr positioning
      return EntryRead::kU16;
    case 0x011a:  // x resolution
    case 0x011b:  // y resolution
      *rationals = 1;
      return EntryRead::kRationals;
    case 0x013e:  // white point
      *rationals = 2;
      return EntryRead::kRationals;
    case 0x013f:  // primary chromaticities
    case 0x0214:  // reference black and white
      *rationals = 6;
      return EntryRead::kRationals;
    case 0x0211:  // YCbCr coefficients
      *rationals = 3;
      return EntryRead::kRationals;
    default:
      return EntryRead::kNone;
  }
}

// Whether the library reads the value of the entry at `entry` without
// running past the end of the data.
bool value_readable(const ExifData& exif, size_t size, size_t entry,
                    unsigned tag) {
  int rationals = 0;
  switch (read_of(tag, &rationals)) {
    case EntryRead::kNone:
      return true;
    case EntryRead::kU16: {
      unsigned value;
      return exif.u16(entry + 8, &value);
    }
    case EntryRead::kString: {
      uint32_t length, offset = 8;
      if (!exif.u32(entry + 4, &length)) return false;
      if (length > 4 && !exif.u32(entry + 8, &offset)) return false;
      return offset <= size && uint64_t{offset} + length <= size;
    }
    case EntryRead::kRationals: {
      uint32_t offset, value;
      if (!exif.u32(entry + 8, &offset)) return false;
      for (int k = 0; k < rationals; ++k) {
        const size_t at = size_t{offset} + 8 * k;
        if (!exif.u32(at, &value) || !exif.u32(at + 4, &value)) return false;
      }
      return true;
    }
  }
  return true;
}

}  // namespace

int exif_payload_orientation(const unsigned char* app1, size_t size) {
  const ExifData exif(app1, size);
  unsigned mark;
  uint32_t directory;
  unsigned count;
  if (!exif.u16(2, &mark) || mark != 0x2a) return 1;
  if (!exif.u32(4, &directory) || !exif.u16(directory, &count)) return 1;
  size_t entry = size_t{directory} + 2;
  for (unsigned k = 0; k < count; ++k, entry += 12) {
    unsigned tag;
    if (!exif.u16(entry, &tag)) return 1;
    if (!value_readable(exif, size, entry, tag)) return 1;
    if (tag == 0x0112) {
      unsigned orientation = 1;
      exif.u16(entry + 8, &orientation);
      return static_cast<int>(orientation);
    }
  }
  return 1;
}

std::optional<PictureInfo> read_jpeg_info(int fd, std::string* refusal) {
  RawHeader raw{};
  if (!read_from_start(fd, [&](FILE* file) {
        return read_raw_header(file, &raw, refusal);
      })) {
    return std::nullopt;
  }

  PictureInfo info;
  info.format = PictureFormat::kJpeg;
  info.width = raw.width;
  info.height = raw.height;
  info.orientation = raw.orientation;
  info.channels = raw.components;
  info.bits_per_sample = raw.precision;
  JpegCoding& coding = info.jpeg;
  coding.process = raw.progressive ? JpegCoding::Process::kProgressive
                                   : JpegCoding::Process::kSequential;
  coding.arithmetic = raw.arithmetic;
  coding.multiple_scans = raw.multiple_scans;
  coding.precision = raw.precision;
  coding.colour = colour_of(raw.colour);
  for (int c = 0; c < raw.components && c < MAX_COMPONENTS; ++c) {
    coding.sampling.push_back({raw.sampling[c][0], raw.sampling[c][1]});
  }
  return info;
}

}  // namespace quillbox
