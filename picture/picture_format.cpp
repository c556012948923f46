/*
 * Tells a picture's format from its first bytes alone, never from a file name. sniff_format tries
 * signatures in a fixed order and returns at the first match, or kUnknown when none fits. The
 * result can then go to admitted, which accepts five of the formats, and to format_name for a
 * readable name.
 */
#include "picture/picture_format.h"

#include <cctype>
#include <cstring>

#include <webp/decode.h>

namespace quillbox {
namespace {

bool starts_with(std::string_view head, std::string_view signature) {
  // substr stops at the end of `head`, so a head shorter than the signature compares unequal: "B"
  // does not match "BM".
  return head.substr(0, signature.size()) == signature;
}

// The cast matters where char is signed: std::isspace is undefined for negative values other than
// EOF.
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)); }

// "P" then one of `kinds`, then white space: the portable formats.
bool portable(std::string_view head, std::string_view kinds) {
  // The size test comes first and guards head[1] and head[2]. "P6\n" passes; "P6" and "P61" do
  // not.
  return head.size() >= 3 && head[0] == 'P' &&
         kinds.find(head[1]) != std::string_view::npos && is_space(head[2]);
}

// The library asks libwebp itself whether the first 32 bytes begin a
// WebP file.
bool webp(std::string_view head) {
  constexpr size_t kWebpHeader = 32;
  // The call below reads 32 bytes through a bare pointer, so a shorter head must stop here.
  if (head.size() < kWebpHeader) return false;
  WebPBitstreamFeatures features;
  return WebPGetFeatures(reinterpret_cast<const uint8_t*>(head.data()),
                         kWebpHeader, &features) == VP8_STATUS_OK;
}

}  // namespace

PictureFormat sniff_format(std::string_view head) {
  using namespace std::string_view_literals;
  // Bytes past kSniffBytes never change the answer. It must be at least 132, or the DICOM test
  // could not match.
  head = head.substr(0, kSniffBytes);
  if (starts_with(head, "BM")) return PictureFormat::kBmp;
  if (starts_with(head, "#?RGBE") || starts_with(head, "#?RADIANCE")) {
    return PictureFormat::kRadianceHdr;
  }
  if (starts_with(head, "\xff\xd8\xff")) return PictureFormat::kJpeg;
  if (webp(head)) return PictureFormat::kWebp;
  if (starts_with(head, "\x59\xa6\x6a\x95")) return PictureFormat::kSunRaster;
  if (portable(head, "123456")) return PictureFormat::kPortableAnymap;
  if (portable(head, "7")) return PictureFormat::kPam;
  if (portable(head, "fF")) return PictureFormat::kPfm;
  // The sv suffix keeps the zero bytes. Without it "MM\x00\x2a" would shrink to "MM" and match far
  // more files. 2A marks classic TIFF, 2B BigTIFF.
  if (starts_with(head, "II\x2a\x00"sv) || starts_with(head, "MM\x00\x2a"sv) ||
      starts_with(head, "II\x2b\x00"sv) || starts_with(head, "MM\x00\x2b"sv)) {
    return PictureFormat::kTiff;
  }
  if (starts_with(head, "\x89PNG\r\n\x1a\n")) return PictureFormat::kPng;
  // The DICOM decoder takes any file of at least 132 bytes with "DICM"
  // at 128, whatever comes before.
  if (head.size() >= 132 && head.substr(128, 4) == "DICM") {
    return PictureFormat::kDicom;
  }
  // Either the 12-byte signature box of a JP2 file or a bare codestream.
  if (starts_with(head, "\x00\x00\x00\x0cjP  \r\n\x87\n"sv) ||
      starts_with(head, "\xff\x4f\xff\x51")) {
    return PictureFormat::kJpeg2000;
  }
  if (starts_with(head, "\x76\x2f\x31\x01")) return PictureFormat::kOpenExr;
  // Within four characters "NITF" can only be found at the start.
  if (head.substr(0, 4).find("NITF") != std::string_view::npos) {
    return PictureFormat::kNitf;
  }
  return PictureFormat::kUnknown;
}

bool admitted(PictureFormat format) {
  switch (format) {
    case PictureFormat::kJpeg:
    case PictureFormat::kPng:
    case PictureFormat::kBmp:
    case PictureFormat::kWebp:
    case PictureFormat::kTiff:
      return true;
    // A format added to the enum is refused until it is listed above.
    default:
      return false;
  }
}

std::string format_name(PictureFormat format) {
  switch (format) {
    case PictureFormat::kJpeg:
      return "JPEG";
    case PictureFormat::kPng:
      return "PNG";
    case PictureFormat::kBmp:
      return "BMP";
    case PictureFormat::kWebp:
      return "WebP";
    case PictureFormat::kTiff:
      return "TIFF";
    case PictureFormat::kRadianceHdr:
      return "Radiance HDR";
    case PictureFormat::kSunRaster:
      return "Sun raster";
    case PictureFormat::kPortableAnymap:
      return "PNM (PBM, PGM or PPM)";
    case PictureFormat::kPam:
      return "PAM";
    case PictureFormat::kPfm:
      return "PFM";
    case PictureFormat::kDicom:
      return "DICOM";
    case PictureFormat::kJpeg2000:
      return "JPEG 2000";
    case PictureFormat::kOpenExr:
      return "OpenEXR";
    case PictureFormat::kNitf:
      return "NITF";
    // Leaves the switch for the final return, which also serves values outside the enum.
    case PictureFormat::kUnknown:
      break;
  }
  return "unknown";
}

}  // namespace quillbox
