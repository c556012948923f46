/*
 * Makes picture files in memory, as byte strings, for the formats and codings that tests need.
 * scene_picture paints the pixels; encoded_picture passes them to OpenCV, and libjpeg_picture to
 * code_jpeg, which drives libjpeg directly. solid_jpeg uses code_jpeg as well, but feeds it one
 * repeated row instead of an image. The two EXIF functions work on finished files: both wrap the
 * same small TIFF block, one in a PNG chunk with its checksum, the other in a JPEG segment.
 */
#include "tests/test_pictures.h"

#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace quillbox::testing {

cv::Mat scene_picture(int width, int height) {
  cv::Mat im(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      im.at<cv::Vec3b>(y, x) =
          cv::Vec3b(static_cast<uchar>(x * 255 / std::max(1, width - 1)),
                    static_cast<uchar>(y * 255 / std::max(1, height - 1)),
                    static_cast<uchar>((x + y) % 256));
    }
  }
  // The disc sits a third of the way in, off centre, so a flip or a turn moves it; thickness -1
  // fills it.
  cv::circle(im, {width / 3, height / 3}, std::max(1, height / 5),
             cv::Scalar(30, 200, 90), -1);
  return im;
}

std::string encoded_picture(const cv::Mat& im, const std::string& ext,
                            const std::vector<int>& params) {
  std::vector<unsigned char> bytes;
  if (!cv::imencode(ext, im, bytes, params)) {
    throw std::runtime_error("cannot encode " + ext);
  }
  return std::string(bytes.begin(), bytes.end());
}

namespace {

// A fixture that libjpeg refuses to code is a broken test.
[[noreturn]] void fail(j_common_ptr cinfo) {
  // libjpeg requires that error_exit does not return, so this prints the message and aborts.
  char message[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, message);
  std::fprintf(stderr, "test_pictures: libjpeg: %s\n", message);
  std::abort();
}

// Codes rows from `row_of` (row index to one row of samples in the input
// colour space) as `options` say.
template <typename RowOf>
std::string code_jpeg(int width, int height, const JpegOptions& options,
                      RowOf row_of) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  // The error handler must be in place before jpeg_create_compress, which can already report
  // errors through it.
  cinfo.err = jpeg_std_error(&errors);
  errors.error_exit = fail;
  jpeg_create_compress(&cinfo);
  // Given a null buffer and size 0, jpeg_mem_dest allocates and grows the memory itself; the
  // caller then has to free it.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  if (options.cmyk) {
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
  } else if (options.grey) {
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
  } else {
    cinfo.input_components = 3;
    // This libjpeg-turbo colour space takes OpenCV's channel order directly, with no swap
    // beforehand.
    cinfo.in_color_space = JCS_EXT_BGR;
  }
  // The defaults depend on the input colour space, so that is set first. They also overwrite the
  // colour space, quality and sampling settings, so those come after.
  jpeg_set_defaults(&cinfo);
  if (options.cmyk) jpeg_set_colorspace(&cinfo, JCS_CMYK);
  jpeg_set_quality(&cinfo, options.quality, TRUE);
  // Only the first component changes. For a colour picture the two chroma components stay at 1x1,
  // so 2x2 here halves chroma in both directions and 1x1 keeps it at full size.
  cinfo.comp_info[0].h_samp_factor = options.h_sampling;
  cinfo.comp_info[0].v_samp_factor = options.v_sampling;
  cinfo.arith_code = options.arithmetic ? TRUE : FALSE;
  cinfo.restart_in_rows = options.restart_rows;
  // Declared outside the branch because cinfo keeps a pointer into it until compression has
  // finished.
  std::vector<jpeg_scan_info> scans;
  if (options.progressive) {
    jpeg_simple_progression(&cinfo);
  } else if (options.separate_scans) {
    for (int c = 0; c < cinfo.num_components; ++c) {
      jpeg_scan_info scan{};
      scan.comps_in_scan = 1;
      scan.component_index[0] = c;
      // Ss is zero from the initialisation, so coefficients 0 to 63, the whole block, go into one
      // scan, which keeps the coding sequential.
      scan.Se = 63;
      scans.push_back(scan);
    }
    // Taken after the loop, since push_back may move the elements.
    cinfo.scan_info = scans.data();
    cinfo.num_scans = static_cast<int>(scans.size());
  }
  jpeg_start_compress(&cinfo, TRUE);
  // jpeg_write_scanlines advances next_scanline, which is what ends the loop.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = row_of(static_cast<int>(cinfo.next_scanline));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // The size is final only after jpeg_finish_compress, and destroying cinfo does not release the
  // buffer, so the bytes are copied first and then freed.
  std::string bytes(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return bytes;
}

}  // namespace

std::string libjpeg_picture(const cv::Mat& im, const JpegOptions& options) {
  // This shares im's pixels at first. Both conversions change the number of channels, so cvtColor
  // allocates new memory and im stays unchanged.
  cv::Mat input = im;
  if (options.grey) {
    cv::cvtColor(im, input, cv::COLOR_BGR2GRAY);
  } else if (options.cmyk) {
    // Any four channels will do: the decoder's conversion is under test,
    // not the colours.
    cv::cvtColor(im, input, cv::COLOR_BGR2BGRA);
  }
  return code_jpeg(im.cols, im.rows, options, [&](int y) {
    return const_cast<JSAMPROW>(input.ptr<uchar>(y));
  });
}

std::string solid_jpeg(int width, int height, const JpegOptions& options) {
  const int channels = options.cmyk ? 4 : options.grey ? 1 : 3;
  std::vector<unsigned char> row(static_cast<size_t>(width) * channels);
  for (size_t k = 0; k < row.size(); ++k) row[k] = k % channels == 0 ? 40 : 170;
  // The same row is returned for every line, so memory use grows with the width and not with the
  // height.
  return code_jpeg(width, height, options, [&](int) { return row.data(); });
}

namespace {

// Little-endian TIFF structure: header, one directory of one entry
// (orientation, SHORT, 1 value), no next directory.
std::string orientation_tiff(int orientation) {
  // Lengths are given explicitly because the literals contain zero bytes, at which a plain C
  // string would end.
  std::string tiff("II\x2a\x00\x08\x00\x00\x00", 8);
  tiff += std::string("\x01\x00", 2);
  tiff += std::string("\x12\x01\x03\x00\x01\x00\x00\x00", 8);
  tiff += static_cast<char>(orientation);
  tiff += std::string("\x00\x00\x00", 3);
  tiff += std::string("\x00\x00\x00\x00", 4);
  return tiff;
}

uint32_t crc32_of(const std::string& bytes) {
  uint32_t crc = 0xffffffff;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k)
      crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

std::string big_endian32(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

}  // namespace

std::string with_png_exif_orientation(const std::string& png, int orientation,
                                      bool after_data) {
  const std::string data = "eXIf" + orientation_tiff(orientation);
  const std::string chunk =
      big_endian32(static_cast<uint32_t>(data.size() - 4)) + data +
      big_endian32(crc32_of(data));
  // 33 is the 8-byte signature plus the 25-byte header chunk; 12 is the size of an end chunk,
  // which has no data.
  const size_t at = after_data ? png.size() - 12 : 33;  // IEND, or after IHDR
  return png.substr(0, at) + chunk + png.substr(at);
}

std::string with_exif_orientation(const std::string& jpeg, int orientation) {
  const std::string payload =
      std::string("Exif\0\0", 6) + orientation_tiff(orientation);
  // The segment length counts its own two bytes but not the marker: 6 + 26 + 2 = 34, written high
  // byte first.
  const size_t length = payload.size() + 2;
  std::string segment = "\xff\xe1";
  segment += static_cast<char>(length >> 8);
  segment += static_cast<char>(length & 0xff);
  return jpeg.substr(0, 2) + segment + payload + jpeg.substr(2);
}

}  // namespace quillbox::testing
