/*
 * Recognizes directory entries that look like pictures but are not read, and turns them into
 * warnings. SkipWarnings checks the annotation folder when the listing arrives, gathers a count
 * and the distinct extensions as entries are committed, and words both into one line at the end.
 */
#include "check/skipped_pictures.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "base/names.h"

namespace quillbox {

bool is_skipped_picture(std::string_view entry) {
  const SplitName split = split_extension(entry);
  const std::string_view ext = split.ext;
  // The size limit keeps the loop below within `lower`; the longest extension in the table has
  // five characters.
  if (ext == ".jpg" || ext.size() > 8) return false;
  char lower[8];
  for (size_t k = 0; k < ext.size(); ++k) {
    lower[k] =
        static_cast<char>(std::tolower(static_cast<unsigned char>(ext[k])));
  }
  const std::string_view folded(lower, ext.size());
  // ".jpg" belongs here because only its exact lowercase spelling returned above: ".JPG" folds to
  // it and counts as skipped.
  static constexpr std::string_view kPictures[] = {
      ".jpg", ".jpeg", ".jpe",  ".jfif", ".png", ".bmp",
      ".gif", ".tif",  ".tiff", ".webp", ".ppm", ".pgm"};
  return std::find(std::begin(kPictures), std::end(kPictures), folded) !=
         std::end(kPictures);
}

std::string skipped_pictures_warning(
    uint64_t count, const std::vector<std::string>& extensions) {
  std::string list;
  for (size_t k = 0; k < extensions.size(); ++k) {
    // Three extensions read ".JPG, .jpeg or .png".
    if (k > 0) list += k + 1 == extensions.size() ? " or " : ", ";
    list += extensions[k];
  }
  return count == 1 ? "1 picture skipped: its name ends in " + list +
                          ", and only .jpg is read"
                    : std::to_string(count) +
                          " pictures skipped: their names end in " + list +
                          ", and only .jpg is read";
}

bool is_missing_folder(const std::string& folder) {
  struct stat info;
  // Other failures, such as a denied permission, do not count as missing.
  return ::stat(folder.c_str(), &info) != 0 &&
         (errno == ENOENT || errno == ENOTDIR);
}

SkipWarnings::SkipWarnings(std::string xml_in_dir,
                           std::function<void(const std::string&)> warn)
    : xml_in_dir_(std::move(xml_in_dir)), warn_(std::move(warn)) {}

void SkipWarnings::listed(const std::vector<std::string>& /*names*/) {
  if (is_missing_folder(xml_in_dir_)) {
    warn_(xml_in_dir_ + ": " + std::string(kMissingAnnotationFolder));
  }
}

void SkipWarnings::committed(const CommittedEntry& entry, EntryData*) {
  if (entry.result.kind != EntryOutcome::Kind::kSkipped ||
      !is_skipped_picture(entry.entry)) {
    return;
  }
  ++skipped_;
  const std::string ext = split_extension(entry.entry).ext;
  // Compared as spelled, so ".JPG" and ".Jpg" are both listed.
  if (std::find(extensions_.begin(), extensions_.end(), ext) ==
      extensions_.end()) {
    extensions_.push_back(ext);
  }
}

void SkipWarnings::finished(int64_t /*total_draw_file*/) {
  if (skipped_ > 0) warn_(skipped_pictures_warning(skipped_, extensions_));
}

}  // namespace quillbox
