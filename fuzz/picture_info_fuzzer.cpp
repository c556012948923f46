// Arbitrary bytes as a picture file, through picture/: sniffing, the
// header reader of its format, the decode cost, and the decode. The header
// is checked against what the image library then decodes: a picture that
// decodes must have the size its header declared (turned by its EXIF
// orientation). Pictures costlier than kMaxCost are not decoded, as the
// fuzzer's memory limit could not hold them; their headers still are read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "picture/decode_picture.h"
#include "picture/picture_info.h"

namespace {

using quillbox::fuzz::check;
using quillbox::fuzz::scratch_folder;
using quillbox::fuzz::write_input;

constexpr int64_t kMaxCost = int64_t{256} << 20;

std::string temporary_picture() {
  return scratch_folder("quillbox-fuzz") + "/p.jpg";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = temporary_picture();
  write_input(path, data, size);
  const quillbox::OpenedPicture file = quillbox::open_picture(path);
  const quillbox::PictureCheck& picture = file.check;
  check(picture.info.has_value() != !picture.refusal.empty());
  if (!picture.info) return 0;
  const quillbox::PictureInfo& info = *picture.info;
  check(quillbox::admitted(info.format));
  check(info.width > 0 && info.height > 0);
  check(info.width * info.height <= quillbox::kMaxPicturePixels);
  const int64_t cost = quillbox::decode_cost_bytes(info);
  check(cost >= info.width * info.height * 3);
  if (cost > kMaxCost) return 0;
  const cv::Mat im = quillbox::decode_picture(file, path);
  if (im.empty()) return 0;
  check(im.type() == CV_8UC3);
  const bool turned = info.orientation >= 5 && info.orientation <= 8;
  check(im.cols == (turned ? info.height : info.width));
  check(im.rows == (turned ? info.width : info.height));
  return 0;
}
