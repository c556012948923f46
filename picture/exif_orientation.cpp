#include "picture/exif_orientation.h"

#include <cstdint>
#include <cstring>

namespace quillbox {
namespace {

// IFD0 tags whose values the library reads, and how: each read can fail
// on a short block, which ends its reading of the directory.
enum class TagValue {
  kNone,       // not read at all
  kString,     // count at +4; inline when 4 bytes or fewer, else offset at +8
  kShort,      // 16 bits at +8
  kRationals,  // offset at +8 to N rationals of two 32-bit words
};

struct TagReading {
  TagValue value;
  int rationals;
};

constexpr uint16_t kOrientationTag = 0x0112;

TagReading reading_of(uint16_t tag) {
  switch (tag) {
    case 0x010E:  // ImageDescription
    case 0x010F:  // Make
    case 0x0110:  // Model
    case 0x0131:  // Software
    case 0x0132:  // DateTime
    case 0x8298:  // Copyright
      return {TagValue::kString, 0};
    case kOrientationTag:
    case 0x0128:  // ResolutionUnit
    case 0x0213:  // YCbCrPositioning
      return {TagValue::kShort, 0};
    case 0x011A:  // XResolution
    case 0x011B:  // YResolution
      return {TagValue::kRationals, 1};
    case 0x013E:  // WhitePoint
      return {TagValue::kRationals, 2};
    case 0x013F:  // PrimaryChromaticities
    case 0x0214:  // ReferenceBlackWhite
      return {TagValue::kRationals, 6};
    case 0x0211:  // YCbCrCoefficients
      return {TagValue::kRationals, 3};
    default:
      return {TagValue::kNone, 0};
  }
}

// The TIFF block with the library's bounds rules: a read of N bytes at
// `offset` needs offset + N - 1 < size.
class TiffBlock {
 public:
  TiffBlock(std::span<const unsigned char> data, bool little_endian)
      : data_(data), little_endian_(little_endian) {}

  bool u16(size_t offset, uint16_t& value) const {
    if (offset + 1 >= data_.size()) return false;
    const unsigned a = data_[offset], b = data_[offset + 1];
    value = static_cast<uint16_t>(little_endian_ ? a | b << 8 : a << 8 | b);
    return true;
  }

  bool u32(size_t offset, uint32_t& value) const {
    if (offset + 3 >= data_.size()) return false;
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      const uint32_t byte = data_[offset + (little_endian_ ? 3 - k : k)];
      v = v << 8 | byte;
    }
    value = v;
    return true;
  }

  // Whether the library reads the value of the entry at `entry` without
  // running off the block.
  bool readable(size_t entry, TagReading reading) const {
    uint16_t u16_value;
    uint32_t count, offset, word;
    switch (reading.value) {
      case TagValue::kNone:
        return true;
      case TagValue::kShort:
        return u16(entry + 8, u16_value);
      case TagValue::kString: {
        if (!u32(entry + 4, count)) return false;
        size_t start = 8;  // the library's own choice for short strings
        if (count > 4) {
          if (!u32(entry + 8, offset)) return false;
          start = offset;
        }
        return start <= data_.size() && start + count <= data_.size();
      }
      case TagValue::kRationals: {
        if (!u32(entry + 8, offset)) return false;
        for (int k = 0; k < reading.rationals; ++k) {
          if (!u32(offset, word) || !u32(size_t{offset} + 4, word)) {
            return false;
          }
          offset += 8;  // 32-bit arithmetic, as the library's
        }
        return true;
      }
    }
    return false;
  }

 private:
  std::span<const unsigned char> data_;
  bool little_endian_;
};

}  // namespace

std::optional<int> exif_orientation(std::span<const unsigned char> app1) {
  constexpr unsigned char kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (app1.size() <= sizeof kExifHeader ||
      std::memcmp(app1.data(), kExifHeader, sizeof kExifHeader) != 0) {
    return std::nullopt;
  }
  const std::span<const unsigned char> tiff = app1.subspan(sizeof kExifHeader);
  if (tiff.size() < 8) return std::nullopt;
  const bool little_endian = tiff[0] == 'I' && tiff[1] == 'I';
  const bool big_endian = tiff[0] == 'M' && tiff[1] == 'M';
  if (!little_endian && !big_endian) return std::nullopt;
  const TiffBlock block(tiff, little_endian);
  uint16_t mark = 0, entries = 0;
  uint32_t ifd0 = 0;
  // Versions of the library differ in where they look for the entry
  // count: at the IFD0 offset, or always at 8. They agree at 8, where
  // every EXIF writer puts IFD0.
  if (!block.u16(2, mark) || mark != 0x2A || !block.u32(4, ifd0) || ifd0 != 8 ||
      !block.u16(ifd0, entries)) {
    return std::nullopt;
  }
  uint32_t entry = ifd0 + 2;
  for (unsigned k = 0; k < entries; ++k, entry += 12) {
    uint16_t tag = 0;
    if (!block.u16(entry, tag)) return std::nullopt;
    const TagReading reading = reading_of(tag);
    if (!block.readable(entry, reading)) return std::nullopt;
    if (tag == kOrientationTag) {
      // The first orientation entry is the one the library keeps.
      uint16_t value = 0;
      block.u16(entry + 8, value);
      if (value < 1 || value > 8) return std::nullopt;
      return value;
    }
  }
  return 1;
}

void apply_exif_orientation(int orientation, cv::Mat& im) {
  switch (orientation) {
    case 2:
      cv::flip(im, im, 1);
      break;
    case 3:
      cv::flip(im, im, -1);
      break;
    case 4:
      cv::flip(im, im, 0);
      break;
    case 5:
      cv::transpose(im, im);
      break;
    case 6:
      cv::transpose(im, im);
      cv::flip(im, im, 1);
      break;
    case 7:
      cv::transpose(im, im);
      cv::flip(im, im, -1);
      break;
    case 8:
      cv::transpose(im, im);
      cv::flip(im, im, 0);
      break;
    default:
      break;
  }
}

}  // namespace quillbox
