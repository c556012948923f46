/*
 * Checks sniff_format against hand-written file beginnings, each paired with the format it must
 * give, and admitted against both formats it accepts and formats it refuses. Several beginnings
 * miss a signature by one byte, to fix where it starts or how much of it is needed.
 */
#include "picture/picture_format.h"

#include <gtest/gtest.h>

namespace quillbox {
namespace {

using namespace std::string_literals;

TEST(PictureFormat, SignaturesPickTheFormatAsTheLibraryDoes) {
  // Exactly 32 bytes long; the table also cuts it to 31, which must no longer count as WebP.
  const std::string riff_webp =
      "RIFF\x24\x00\x00\x00WEBPVP8L\x18\x00\x00\x00\x2f\x01\x00\x00\x00"
      "\x00\x00\x00\x00\x00\x00\x00"s;
  // Beginnings that contain NUL bytes carry the s suffix, since a plain literal would end at the
  // first NUL. The DICOM mark sits at bytes 128 to 131, the last that kSniffBytes covers; after
  // 127 filler bytes it is one too early and goes unrecognised.
  struct Case {
    std::string head;
    PictureFormat format;
  } const kCases[] = {
      {"\xff\xd8\xff\xe0", PictureFormat::kJpeg},
      {"\xff\xd8\x7f", PictureFormat::kUnknown},
      {"\x89PNG\r\n\x1a\n", PictureFormat::kPng},
      {"BM", PictureFormat::kBmp},
      {"II\x2a\x00"s, PictureFormat::kTiff},
      {"MM\x00\x2a"s, PictureFormat::kTiff},
      {"II\x2b\x00"s, PictureFormat::kTiff},
      {riff_webp, PictureFormat::kWebp},
      {riff_webp.substr(0, 31), PictureFormat::kUnknown},
      {"#?RGBE", PictureFormat::kRadianceHdr},
      {"\x59\xa6\x6a\x95", PictureFormat::kSunRaster},
      {"P5 ", PictureFormat::kPortableAnymap},
      {"P7\n", PictureFormat::kPam},
      {"Pf\n", PictureFormat::kPfm},
      {"P8\n", PictureFormat::kUnknown},
      {std::string(128, 'x') + "DICM", PictureFormat::kDicom},
      {std::string(127, 'x') + "DICM", PictureFormat::kUnknown},
      // The BMP decoder comes first in the library's order.
      {"BM" + std::string(126, 'x') + "DICM", PictureFormat::kBmp},
      {"\x00\x00\x00\x0cjP  \r\n\x87\n"s, PictureFormat::kJpeg2000},
      {"\x76\x2f\x31\x01", PictureFormat::kOpenExr},
      {"NITF02.10", PictureFormat::kNitf},
      {"", PictureFormat::kUnknown},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(sniff_format(c.head), c.format) << c.head;
  }
}

TEST(PictureFormat, OnlyFiveFormatsAreAdmitted) {
  for (PictureFormat f :
       {PictureFormat::kJpeg, PictureFormat::kPng, PictureFormat::kBmp,
        PictureFormat::kWebp, PictureFormat::kTiff}) {
    EXPECT_TRUE(admitted(f)) << format_name(f);
  }
  for (PictureFormat f : {PictureFormat::kDicom, PictureFormat::kOpenExr,
                          PictureFormat::kJpeg2000, PictureFormat::kRadianceHdr,
                          PictureFormat::kNitf, PictureFormat::kUnknown}) {
    EXPECT_FALSE(admitted(f)) << format_name(f);
  }
}

}  // namespace
}  // namespace quillbox
