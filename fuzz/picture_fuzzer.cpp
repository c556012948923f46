// Arbitrary bytes as the picture of a listing entry, through the run's own
// per-entry work: size check, decoding, drawing or stamping, and JPEG
// encoding. The input's length picks the outcome: a marked picture (boxes
// of both colours, some far outside the picture), a no-labels copy or a
// missing-annotation copy. The entry must give its encoded picture or an
// ImageError; anything else (the image library raising on a picture it
// decoded, among others) is a finding. Pictures whose decode would cost
// more than the fuzzer's memory limit holds are left out.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "fuzz/fuzz_support.h"
#include "picture/picture_info.h"
#include "run/entry.h"
#include "run/run_settings.h"

namespace {

using quillbox::fuzz::check;
using quillbox::fuzz::scratch_folder;
using quillbox::fuzz::write_input;

// A dataset in a temporary folder (in memory where /dev/shm exists) with
// three pictures: "marked" and "nolabels" annotated, "missing" not.
class FuzzDataset {
 public:
  FuzzDataset() {
    root_ = scratch_folder("quillbox-fuzz");
    std::filesystem::create_directories(root_ + "/JPEGImages");
    std::filesystem::create_directories(root_ + "/Annotations");
    const std::string marked =
        "<annotation>"
        "<object><name>dog</name><bndbox><xmin>10</xmin><ymin>20</ymin>"
        "<xmax>100</xmax><ymax>90</ymax></bndbox></object>"
        "<object><name>cat</name><bndbox><xmin>-50</xmin><ymin>5</ymin>"
        "<xmax>4000</xmax><ymax>40</ymax></bndbox></object>"
        "<object><name>dog</name><bndbox><xmin>-2147483648</xmin>"
        "<ymin>-2147483648</ymin><xmax>2147483647</xmax>"
        "<ymax>2147483647</ymax></bndbox></object>"
        "<object><name/><bndbox><xmin>3</xmin><ymin>3</ymin><xmax>3</xmax>"
        "<ymax>3</ymax></bndbox></object>"
        "</annotation>";
    const std::string no_labels =
        "<annotation><object><name>cat</name><bndbox><xmin>1</xmin>"
        "<ymin>1</ymin><xmax>9</xmax><ymax>9</ymax></bndbox></object>"
        "</annotation>";
    write_file(root_ + "/Annotations/marked.xml", marked);
    write_file(root_ + "/Annotations/nolabels.xml", no_labels);
    settings_ = quillbox::make_run_settings({"quillbox", root_, "dog"});
  }
  ~FuzzDataset() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  const quillbox::RunSettings& settings() const { return settings_; }
  std::string picture_path(const std::string& entry) const {
    return root_ + "/JPEGImages/" + entry;
  }

 private:
  static void write_file(const std::string& path, const std::string& text) {
    write_input(path, reinterpret_cast<const uint8_t*>(text.data()),
                text.size());
  }

  std::string root_;
  quillbox::RunSettings settings_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzDataset dataset;
  static const std::vector<std::string> kNames = {"marked.jpg", "nolabels.jpg",
                                                  "missing.jpg"};
  using Kind = quillbox::EntryResult::Kind;
  static const Kind kKinds[] = {Kind::kMarked, Kind::kNoLabels,
                                Kind::kMissingXml};
  const size_t i = size % kNames.size();
  write_input(dataset.picture_path(kNames[i]), data, size);
  const quillbox::PictureCheck picture =
      quillbox::read_picture_info(dataset.picture_path(kNames[i]));
  if (picture.info &&
      quillbox::decode_cost_bytes(*picture.info) > (int64_t{256} << 20)) {
    return 0;
  }

  const quillbox::EntryResult result =
      quillbox::mark_entry(dataset.settings(), kNames, i);
  check(result.kind == kKinds[i]);
  if (result.error) {
    try {
      std::rethrow_exception(result.error);
    } catch (const quillbox::ImageError&) {
      // Refused, or undecodable: the expected outcome.
    }
    return 0;
  }
  check(!result.jpeg.empty() && !result.jpg_out_file.empty());
  return 0;
}
