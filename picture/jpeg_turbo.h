// JPEG decoding and encoding straight through libjpeg-turbo, the library
// that the image library itself calls, giving exactly the pixels of its
// cv::imread and the bytes of its cv::imencode(".jpg") at default
// settings. The image library converts every row between libjpeg's RGB and
// its BGR in a scalar loop; here libjpeg-turbo reads and writes BGR rows
// itself (JCS_EXT_BGR), with its SIMD colour conversion.
//
// Both refuse ("not handled") whatever they cannot match with certainty;
// the caller then uses the image library, which stays the reference.
#ifndef QUILLBOX_PICTURE_JPEG_TURBO_H_
#define QUILLBOX_PICTURE_JPEG_TURBO_H_

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "picture/decode_buffer.h"
#include "picture/encoded_bytes.h"

namespace quillbox {

// A picture as cv::imread(path) gives it, and what the image library's
// decoder prints on stderr on the way (libjpeg's warnings, such as
// "Premature end of JPEG file\n", one line each; usually nothing).
struct TurboPicture {
  cv::Mat im;  // CV_8UC3, BGR, EXIF orientation applied
  std::string warnings;
};

// Decodes the JPEG file at `path` as cv::imread(path) does: the same
// libjpeg calls on the same stdio source, so that a truncated file decodes
// as far as it goes with the same warning, grey pictures come out as
// three equal channels, and EXIF orientations 1 to 8 turn the picture as
// imread turns it. Prints nothing: the caller writes `warnings` to stderr
// when it uses the picture.
//
// nullopt, "not handled", when the file cannot be opened, does not begin
// with FF D8 FF, is not 8-bit YCbCr, RGB or grey (CMYK, YCCK, other
// component counts), lacks every Huffman table (Motion-JPEG frames), is
// larger than imread decodes, holds an EXIF block this reader does not
// read as imread does, or makes libjpeg fail anywhere: imread's outcome is
// then left to imread.
std::optional<TurboPicture> decode_jpeg_turbo(const std::string& path);
// The same for the file open as `file`, read from its start; the caller
// keeps and closes the stream.
std::optional<TurboPicture> decode_jpeg_turbo(std::FILE* file);

// The planes a colour JPEG is coded from, as libjpeg computes them from
// the picture's BGR pixels (Y at full size, Cb and Cr at half the width
// and height, rounded up: 4:2:0), each shrunk by a whole factor as it is
// coded: the average of each block of factor x factor samples, rounded as
// cv::resize's INTER_AREA rounds it, the columns and rows past the last
// whole block left out, and a side shorter than the factor made one
// sample. Each 8-bit, one channel.
struct YccPlanes {
  cv::Mat y, cb, cr;
};

// About the long side of a preview made from YccPlanes.
constexpr int kPreviewSide = 256;

// The whole factor that brings the long side of `size` nearest to
// kPreviewSide (to 192..319 pixels); 1 for a picture of up to 383.
int preview_factor(cv::Size size);

// The bytes cv::imencode(".jpg", im) gives at its default settings
// (baseline, quality 95, 4:2:0, standard Huffman tables, no restart
// markers, JFIF header), for an 8-bit picture of 1 or 3 channels. The
// vector is the buffer the bytes were coded in: its capacity, a quarter
// of the raw picture or, seldom, a multiple of that, exceeds its size, and
// of that capacity only the pages the bytes reach are taken.
//
// nullopt, "not handled", for other pictures (empty, other depths or
// channel counts) and when libjpeg fails or warns: the caller then uses
// imencode.
//
// `planes`, when given, receives the planes the picture was coded from,
// shrunk by `planes_factor` (at least 1) while they are coded, so that
// they never take more than their shrunk size, when it has three channels
// (see YccPlanes); it is left empty for one channel and when the result
// is nullopt.
std::optional<EncodedBytes> encode_jpeg_turbo(const cv::Mat& im,
                                              YccPlanes* planes = nullptr,
                                              int planes_factor = 1);

// A JPEG (baseline, 4:2:0, `quality` from 1 to 100, libjpeg's fast
// integer DCT) of the picture whose planes are `planes`: `y` gives its
// size, and `cb` and `cr` must be half of it, rounded up. For a small copy
// of a picture made from its YccPlanes shrunk, with no colour conversion
// of its own. Empty when the planes are not of that kind or libjpeg fails.
std::vector<unsigned char> encode_ycc_jpeg(const YccPlanes& planes,
                                           int quality);

// `im` (8-bit, 1 or 3 channels) as a small JPEG to look at: baseline,
// 4:2:0, `quality` (1 to 100), libjpeg's fast integer DCT, by the same
// library as encode_jpeg_turbo. Empty when the picture is not of that kind
// or libjpeg fails.
std::vector<unsigned char> encode_preview_jpeg(const cv::Mat& im, int quality);

}  // namespace quillbox

#endif  // QUILLBOX_PICTURE_JPEG_TURBO_H_
