/*
 * Draws a repeatable picture, compresses it with libjpeg as one table entry asks, and returns the
 * finished file as a byte string. make_jpeg turns an entry's colour into a channel count, takes
 * pixels of that shape from coding_picture and feeds them to the library row by row. The Exif
 * helpers work on bytes alone: exif_payload lays out a small TIFF block, and with_app1 splices a
 * payload into an existing JPEG.
 */
#include "tests/jpeg_codings.h"

#include <cstdio>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

// jpeglib.h needs FILE and size_t declared before it.
// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

namespace quillbox::testing {
namespace {

// Writes the low 16 bits and drops anything above them: 0x0112 gives 01 12 in big-endian order and
// 12 01 in little-endian.
void put_u16(std::string& out, unsigned value, bool big_endian) {
  const char hi = static_cast<char>(value >> 8 & 0xff);
  const char lo = static_cast<char>(value & 0xff);
  out += big_endian ? hi : lo;
  out += big_endian ? lo : hi;
}

// Both the order of the halves and the order inside each half depend on the flag. Little-endian
// 0x01020304 goes out as 0x0304, then 0x0102, which makes 04 03 02 01.
void put_u32(std::string& out, unsigned long value, bool big_endian) {
  put_u16(out, big_endian ? value >> 16 : value & 0xffff, big_endian);
  put_u16(out, big_endian ? value & 0xffff : value >> 16, big_endian);
}

J_COLOR_SPACE stored_colour_space(JpegColour colour) {
  switch (colour) {
    case JpegColour::kYCbCr:
      return JCS_YCbCr;
    case JpegColour::kGrey:
      return JCS_GRAYSCALE;
    case JpegColour::kRgb:
      return JCS_RGB;
    case JpegColour::kCmyk:
      return JCS_CMYK;
    case JpegColour::kYcck:
      return JCS_YCCK;
  }
  return JCS_YCbCr;
}

}  // namespace

cv::Mat coding_picture(int width, int height, int channels) {
  cv::Mat im(height, width, CV_8UC(channels));
  // The seed depends on the size alone, so 96x64 gets the same noise on each call.
  cv::RNG rng(static_cast<uint64_t>(width) * 7919 + height);
  for (int y = 0; y < height; ++y) {
    unsigned char* row = im.ptr(y);
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        // Each channel has its own slopes, so the planes differ. Sums can pass 255, and the
        // saturating cast below then clips them. The upper bound of uniform is exclusive, so the
        // noise runs from -12 to 12.
        const int smooth = (x * (c + 1) * 255 / std::max(width, 1) +
                            y * (3 - c % 3) * 255 / std::max(height, 1)) /
                           2;
        row[x * channels + c] =
            cv::saturate_cast<unsigned char>(smooth + rng.uniform(-12, 13));
      }
    }
  }
  const cv::Scalar ink =
      channels == 1 ? cv::Scalar(20) : cv::Scalar(240, 30, 60, 90);
  cv::circle(im, {width / 2, height / 2}, std::min(width, height) / 3, ink, 3);
  // Both corners are included, so even a 1x1 picture gets its one pixel painted.
  cv::rectangle(im, {width / 5, height / 5}, {width / 2, height / 3},
                cv::Scalar::all(250), -1);
  return im;
}

std::string make_jpeg(const JpegCoding& coding) {
  const bool grey = coding.colour == JpegColour::kGrey;
  const bool four =
      coding.colour == JpegColour::kCmyk || coding.colour == JpegColour::kYcck;
  const int channels = grey ? 1 : four ? 4 : 3;
  const cv::Mat im = coding_picture(coding.width, coding.height, channels);

  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);  // errors exit: fixtures are fixed
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Given a null buffer, libjpeg allocates and grows one with malloc; it belongs to this function,
  // which frees it below.
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = static_cast<JDIMENSION>(coding.width);
  cinfo.image_height = static_cast<JDIMENSION>(coding.height);
  cinfo.input_components = channels;
  // OpenCV rows are already in BGR order, so no swap is needed. YCCK also takes CMYK input, and
  // the library converts it.
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : four ? JCS_CMYK : JCS_EXT_BGR;
  // The defaults depend on the input colour space and overwrite the other parameters, so the
  // coding's own settings must follow.
  jpeg_set_defaults(&cinfo);
  // This resets the component table, sampling factors included, so it has to come before they are
  // changed.
  jpeg_set_colorspace(&cinfo, stored_colour_space(coding.colour));
  if (coding.colour == JpegColour::kYCbCr) {
    cinfo.comp_info[0].h_samp_factor = coding.h_samp;
    cinfo.comp_info[0].v_samp_factor = coding.v_samp;
  }
  jpeg_set_quality(&cinfo, coding.quality, TRUE);
  // The scan script is built from the component count and stored colour space, so both must be
  // settled by now.
  if (coding.progressive) jpeg_simple_progression(&cinfo);
  cinfo.arith_code = coding.arithmetic ? TRUE : FALSE;
  cinfo.optimize_coding = coding.optimize ? TRUE : FALSE;
  cinfo.restart_in_rows = coding.restart_rows;
  jpeg_start_compress(&cinfo, TRUE);
  // jpeg_write_scanlines advances next_scanline, which serves as both the row index and the loop's
  // end test.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row =
        const_cast<JSAMPROW>(im.ptr(static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  // Finishing flushes the last bytes and sets the final out and size, so the copy must come later.
  // Destroying the compressor leaves the buffer alone.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  std::free(out);
  return bytes;
}

std::vector<JpegCoding> jpeg_codings() {
  using C = JpegColour;
  // Left-out fields take the struct's defaults, so an entry with only a size is 2x2 sampled at
  // quality 90.
  return {
      {"baseline 4:2:0", 96, 64},
      {"baseline 4:4:4", 96, 64, C::kYCbCr, 1, 1},
      {"baseline 4:2:2", 96, 64, C::kYCbCr, 2, 1},
      {"baseline 4:4:0", 96, 64, C::kYCbCr, 1, 2},
      {"baseline 4:1:1", 96, 64, C::kYCbCr, 4, 1},
      {"odd size 4:2:0", 101, 37},
      {"odd size 4:1:1", 35, 23, C::kYCbCr, 4, 1},
      {"one pixel", 1, 1},
      {"one row", 77, 1},
      {"one column", 1, 45, C::kYCbCr, 2, 1},
      {"grey", 67, 41, C::kGrey},
      {"grey progressive", 67, 41, C::kGrey, 1, 1, true},
      {"stored as RGB", 50, 30, C::kRgb},
      {"progressive 4:2:0", 120, 90, C::kYCbCr, 2, 2, true},
      {"progressive 4:4:4 odd", 33, 71, C::kYCbCr, 1, 1, true},
      {"arithmetic", 80, 60, C::kYCbCr, 2, 2, false, true},
      {"arithmetic progressive", 81, 59, C::kYCbCr, 2, 1, true, true},
      {"optimized Huffman", 64, 64, C::kYCbCr, 2, 2, false, false, true},
      {"restart every row", 90, 70, C::kYCbCr, 2, 2, false, false, false, 1},
      {"restart every 3 rows grey", 90, 70, C::kGrey, 1, 1, false, false, false,
       3},
      {"quality 100", 40, 40, C::kYCbCr, 2, 2, false, false, false, 0, 100},
      {"quality 5", 40, 40, C::kYCbCr, 2, 2, false, false, false, 0, 5},
      {"CMYK", 40, 30, C::kCmyk},
      {"YCCK", 40, 30, C::kYcck},
  };
}

std::string with_app1(const std::string& jpeg, const std::string& payload) {
  std::string segment = "\xff\xe1";
  // The segment length counts its own two bytes, so a payload may have at most 65533 bytes before
  // the field wraps.
  put_u16(segment, static_cast<unsigned>(payload.size() + 2), true);
  segment += payload;
  return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

std::string exif_payload(int orientation, bool big_endian) {
  const std::string make = "quillbox cam";  // 12 bytes with its NUL
  std::string tiff = big_endian ? "MM" : "II";
  put_u16(tiff, 0x2A, big_endian);
  put_u32(tiff, 8, big_endian);
  put_u16(tiff, 2, big_endian);  // entries
  // Offsets count from the TIFF header: 8 for the header, 2 for the entry count, 24 for two
  // entries and 4 for the next-IFD link put the string at 38.
  const unsigned long make_at = 8 + 2 + 2 * 12 + 4;
  put_u16(tiff, 0x010F, big_endian);  // Make, ASCII
  put_u16(tiff, 2, big_endian);
  put_u32(tiff, make.size() + 1, big_endian);
  put_u32(tiff, make_at, big_endian);
  put_u16(tiff, 0x0112, big_endian);  // Orientation, SHORT
  put_u16(tiff, 3, big_endian);
  put_u32(tiff, 1, big_endian);
  // A SHORT fills the first two bytes of the four-byte value field in either byte order, and the
  // zero after it is padding.
  put_u16(tiff, static_cast<unsigned>(orientation), big_endian);
  put_u16(tiff, 0, big_endian);
  put_u32(tiff, 0, big_endian);  // no next IFD
  tiff += make;
  tiff += '\0';
  // The explicit length keeps the two NULs, at which a plain C string would end.
  return std::string("Exif\0\0", 6) + tiff;
}

}  // namespace quillbox::testing
