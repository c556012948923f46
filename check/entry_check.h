// The check of one entry of a dataset's picture listing: its picture's
// header and its annotation, read without decoding any pixel. This is the
// call for anyone who shows findings beside a run's own results.
#ifndef QUILLBOX_CHECK_ENTRY_CHECK_H_
#define QUILLBOX_CHECK_ENTRY_CHECK_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/annotation_check.h"
#include "check/finding.h"
#include "check/picture_facts.h"
#include "feature/feature.h"

namespace quillbox {

struct CheckSettings {
  std::string in_dir;      // the dataset root, as given
  std::string jpg_in_dir;  // in_dir/JPEGImages
  std::string xml_in_dir;  // in_dir/Annotations
  // nullopt: every label is known. Otherwise the labels an object may
  // have; any other is an unknown-label finding.
  std::optional<std::vector<std::string>> known_labels;
  // How the marking run reads a coordinate with a fraction.
  FractionReading fractions = FractionReading::kRefused;
  // Decode every picture too (--decode): a damaged-picture finding for
  // each the decoder fails on or warns about.
  bool decode = false;
  // The annotation folder is missing: the check of the dataset says so
  // once, and no entry has a missing-annotation finding.
  bool annotation_folder_missing = false;
  // Kinds that are found but neither printed nor reported (--ignore);
  // the findings of an EntryCheck still hold them.
  FindingKinds ignored;
  // The longest file name the picture folder's file system takes, asked
  // once for the run rather than once an entry.
  size_t longest_name = 255;
};

// The settings for the dataset at `in_dir`, its folders joined as a
// marking run joins them.
CheckSettings make_check_settings(
    std::string_view in_dir,
    std::optional<std::vector<std::string>> known_labels = std::nullopt);

struct EntryCheck {
  size_t index = 0;  // in the listing; its position is index + 1
  // A ".jpg" entry. Every other entry is skipped and has nothing below,
  // but for the skipped-picture finding of one that looks like a picture.
  bool is_picture = false;
  std::string name;         // the base name
  std::string jpg_in_file;  // DATASET/JPEGImages/NAME.jpg
  std::string xml_in_file;  // DATASET/Annotations/NAME.xml
  bool has_annotation = false;
  // The annotation would end a marking run; `objects` is then empty.
  bool malformed = false;
  PictureFacts picture;
  // The annotation's objects in document order.
  std::vector<CheckedObject> objects;
  // In the order they are printed: the picture's (not-jpeg or
  // undecodable-picture, exif-rotated), then missing-annotation or the
  // annotation's.
  std::vector<Finding> findings;
};

// Checks entry `i` of `names`, the listing of settings.jpg_in_dir. Reads
// the picture's header and the annotation, writes nothing and decodes no
// picture. Safe to call from several threads at once. Never throws
// quillbox::Error: every fault is a finding. (std::bad_alloc passes.)
EntryCheck check_entry(const CheckSettings& settings,
                       const std::vector<std::string>& names, size_t i);

// Called before a picture is decoded, with its header: may wait for room
// in a memory budget.
using BeforeDecode = std::function<void(const PictureInfo& info)>;

// The same, decoding the picture when settings.decode asks, from the file
// its header was read from; `before_decode` is called first.
EntryCheck check_entry(const CheckSettings& settings,
                       const std::vector<std::string>& names, size_t i,
                       const BeforeDecode& before_decode);

// The same check from what a marking run's deciding of the entry read
// (run/entry.h): the header and the annotation it read are not read again.
// The settings must name the run's folders.
EntryCheck check_entry(const CheckSettings& settings,
                       const std::vector<std::string>& names,
                       const EntryReading& reading);

}  // namespace quillbox

#endif  // QUILLBOX_CHECK_ENTRY_CHECK_H_
