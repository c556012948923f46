#include "check/orphan_annotations.h"

#include <optional>
#include <string_view>
#include <unordered_set>

#include "base/folder.h"
#include "base/names.h"
#include "check/skipped_pictures.h"

namespace quillbox {
namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

void find_annotations_without_picture(
    const CheckSettings& settings, const std::vector<std::string>& names,
    const std::function<void(const Finding&)>& found) {
  const std::optional<std::vector<std::string>> annotations =
      list_folder_if_present(settings.xml_in_dir);
  if (!annotations) return;
  // The base names whose annotation the pictures look for: each a prefix
  // of its entry.
  std::unordered_set<std::string_view> wanted;
  // A picture under a name the pass skips has its own finding, which
  // names its annotation.
  for (const std::string& entry : names) {
    if (!ends_with(entry, ".jpg") && !is_skipped_picture(entry)) continue;
    const size_t base = split_extension(entry).base.size();
    wanted.insert(std::string_view(entry).substr(0, base));
  }
  for (const std::string& entry : *annotations) {
    if (!ends_with(entry, ".xml")) continue;
    const std::string_view base =
        std::string_view(entry).substr(0, entry.size() - 4);
    if (wanted.count(base)) continue;
    const std::string name(base);
    found({FindingKind::kAnnotationWithoutPicture,
           join_path(settings.xml_in_dir, entry), std::nullopt, name,
           std::nullopt,
           "no picture " + join_path(settings.jpg_in_dir, name + ".jpg")});
  }
}

}  // namespace quillbox
