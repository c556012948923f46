#include "picture/exif_orientation.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/jpeg_codings.h"

namespace quillbox {
namespace {

std::optional<int> orientation_of(const std::string& payload) {
  return exif_orientation(
      {reinterpret_cast<const unsigned char*>(payload.data()), payload.size()});
}

// exif_payload() lays out, after "Exif\0\0" (6 bytes): the TIFF header
// (8), the entry count (2), Make at 16 and Orientation at 28.
constexpr size_t kTiff = 6;
constexpr size_t kMake = kTiff + 10;
constexpr size_t kOrientation = kTiff + 22;

// (replace(), not operator[]: GCC 12 mistakes the latter, inlined, for a
// write past the string's inline buffer.)
std::string with_byte(std::string payload, size_t at, char value) {
  payload.replace(at, 1, 1, value);
  return payload;
}

TEST(ExifOrientation, ReadsAsTheImageLibraryReads) {
  const std::string ii = testing::exif_payload(6, false);
  const std::string mm = testing::exif_payload(8, true);
  const struct {
    const char* name;
    std::string payload;
    std::optional<int> orientation;
  } cases[] = {
      {"little-endian", ii, 6},
      {"big-endian", mm, 8},
      {"no orientation entry", with_byte(ii, kOrientation, 0x13), 1},
      {"only the Make entry counted", with_byte(ii, kTiff + 8, 1), 1},
      // Short Make strings are read at offset 8 of the block, where the
      // library looks for them, which is always inside it.
      {"short Make", with_byte(ii, kMake + 4, 4), 6},
      {"Make beyond the block", with_byte(ii, kMake + 9, 0x10), std::nullopt},
      {"resolution beyond the block",
       with_byte(with_byte(ii, kMake, 0x1A), kMake + 9, 0x10), std::nullopt},
      {"unknown tag with any value",
       with_byte(with_byte(ii, kMake, 0x33), kMake + 9, 0x10), 6},
      {"orientation 0", testing::exif_payload(0, false), std::nullopt},
      {"orientation 9", testing::exif_payload(9, true), std::nullopt},
      {"IFD0 not at 8", with_byte(ii, kTiff + 4, 10), std::nullopt},
      {"bad tag mark", with_byte(ii, kTiff + 2, 0x2B), std::nullopt},
      {"mixed byte order", with_byte(ii, kTiff + 1, 'M'), std::nullopt},
      {"not Exif", with_byte(ii, 0, 'e'), std::nullopt},
      {"header only", ii.substr(0, kTiff), std::nullopt},
      {"cut in the entries", ii.substr(0, kOrientation + 4), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(orientation_of(c.payload), c.orientation);
  }
}

}  // namespace
}  // namespace quillbox
