// Recognising a picture file by its first bytes, the way the image library
// picks the decoder that `cv::imread` hands the file to.
#ifndef QUILLBOX_PICTURE_PICTURE_FORMAT_H_
#define QUILLBOX_PICTURE_PICTURE_FORMAT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace quillbox {

// Every kind of file the image library has a decoder for. Only the first
// five are decoded by a run (admitted()); the library's other decoders are
// not trusted with dataset files: some abort the process or ask for
// gigabytes on a damaged file.
enum class PictureFormat {
  kJpeg,
  kPng,
  kBmp,
  kWebp,
  kTiff,
  kRadianceHdr,
  kSunRaster,
  kPortableAnymap,  // PBM, PGM, PPM
  kPam,
  kPfm,
  kDicom,
  kJpeg2000,
  kOpenExr,
  kNitf,     // the geospatial decoder's one signature
  kUnknown,  // no decoder claims the file
};

// How many leading bytes sniff_format() looks at (the library's longest
// signature); a shorter file is sniffed whole.
constexpr size_t kSniffBytes = 132;

// The format whose signature `head` (the first kSniffBytes of a file, or
// all of a shorter one) carries, checked in the library's own order.
PictureFormat sniff_format(std::string_view head);

// JPEG, PNG, BMP, WebP and TIFF.
bool admitted(PictureFormat format);

// The format's usual name: "JPEG", "DICOM", "PNM (PBM, PGM or PPM)";
// "unknown" for kUnknown.
std::string format_name(PictureFormat format);

}  // namespace quillbox

#endif  // QUILLBOX_PICTURE_PICTURE_FORMAT_H_
