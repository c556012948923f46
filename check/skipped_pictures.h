// What a run skips, said once: pictures under names the pass does not
// read (only names ending in ".jpg" are), and a missing annotation folder.
#ifndef QUILLBOX_CHECK_SKIPPED_PICTURES_H_
#define QUILLBOX_CHECK_SKIPPED_PICTURES_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "feature/feature.h"

namespace quillbox {

// Whether the entry `entry` of the picture folder looks like a picture
// (".jpeg", ".JPG", ".png", ...: its extension, in any case, is one of a
// picture format) but is skipped, since only names ending in ".jpg" are
// read.
bool is_skipped_picture(std::string_view entry);

// "12 pictures skipped: their names end in .JPG or .jpeg, and only .jpg is
// read", for `count` pictures whose extensions are `extensions` (each once,
// in the order first met).
std::string skipped_pictures_warning(
    uint64_t count, const std::vector<std::string>& extensions);

// Whether there is nothing at `folder` (or a file in its path that is
// not a folder): what a missing annotation folder is.
bool is_missing_folder(const std::string& folder);

// "no such folder; every picture is missing its annotation".
inline constexpr std::string_view kMissingAnnotationFolder =
    "no such folder; every picture is missing its annotation";

// The warnings of a marking run: once the pictures are listed, that the
// annotation folder `xml_in_dir` is missing; at its end, the pictures it
// skipped. Each goes to `warn`, without the "quillbox: warning: " of the
// command.
class SkipWarnings : public Feature {
 public:
  SkipWarnings(std::string xml_in_dir,
               std::function<void(const std::string&)> warn);

  void listed(const std::vector<std::string>& names) override;
  void committed(const CommittedEntry& entry, EntryData* data) override;
  void finished(int64_t total_draw_file) override;

 private:
  std::string xml_in_dir_;
  std::function<void(const std::string&)> warn_;
  uint64_t skipped_ = 0;
  std::vector<std::string> extensions_;
};

}  // namespace quillbox

#endif  // QUILLBOX_CHECK_SKIPPED_PICTURES_H_
