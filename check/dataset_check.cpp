/*
 * Runs the check over a whole dataset, spreading entries over threads while the listeners hear
 * about them in listing order. check_dataset lists the pictures, probes the annotation folder,
 * then lets the pass check entries ahead of time; each result waits in Decided until its turn to
 * be reported. Annotations without a picture are searched for last, and only when the selection
 * takes the whole listing.
 */
#include "check/dataset_check.h"

#include <dirent.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "base/error.h"
#include "run/parallel_pass.h"
#include "run/run_settings.h"

namespace quillbox {
namespace {

using Folder = std::unique_ptr<DIR, int (*)(DIR*)>;

Folder open_folder(const std::string& folder) {
  // A failed open gives a null Folder and leaves errno for the caller, who decides whether a
  // missing folder is an error. The deleter does not run on null.
  return Folder(::opendir(folder.c_str()), ::closedir);
}

// Calls `each` with every entry name of `folder` but "." and "..", in the
// order the system lists them.
template <typename Each>
void read_folder(DIR* dir, const std::string& folder, Each each) {
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // the two apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) throw FileSystemError("list folder", folder, errno);
      return;
    }
    const std::string_view name = entry->d_name;
    // The view points into the entry readdir returned, which the next call may overwrite, so a
    // callback that keeps the name has to copy it.
    if (name != "." && name != "..") each(name);
  }
}

std::vector<std::string> list_folder(const std::string& folder) {
  Folder dir = open_folder(folder);
  if (!dir) throw FileSystemError("list folder", folder, errno);
  std::vector<std::string> names;
  read_folder(dir.get(), folder,
              [&](std::string_view name) { names.emplace_back(name); });
  return names;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.substr(text.size() - suffix.size()) == suffix;
}

// Where checks decided ahead wait for their turn. The pass bounds how
// many entries are in flight, and so how many wait here.
class Decided {
 public:
  void put(size_t index, EntryCheck check) {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.emplace(index, std::move(check));
  }
  EntryCheck take(size_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    // REQUIRES: put(index) has happened and no take(index) since; the lookup is not checked.
    auto found = waiting_.find(index);
    EntryCheck check = std::move(found->second);
    waiting_.erase(found);
    return check;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<size_t, EntryCheck> waiting_;
};

}  // namespace

void find_annotations_without_picture(
    const CheckSettings& settings, const std::vector<std::string>& names,
    const std::function<void(const Finding&)>& found) {
  Folder dir = open_folder(settings.xml_in_dir);
  if (!dir) {
    if (errno == ENOENT || errno == ENOTDIR) return;
    throw FileSystemError("list folder", settings.xml_in_dir, errno);
  }
  // The base names whose annotation the pictures look for: each a prefix
  // of its entry.
  std::unordered_set<std::string_view> wanted;
  for (const std::string& entry : names) {
    if (!ends_with(entry, ".jpg")) continue;
    // Only the length is taken from the split. The view is cut from `entry` itself, so it stays
    // valid as long as `names` is unchanged, and no name is copied.
    const size_t base = split_extension(entry).base.size();
    wanted.insert(std::string_view(entry).substr(0, base));
  }
  read_folder(dir.get(), settings.xml_in_dir, [&](std::string_view entry) {
    if (!ends_with(entry, ".xml")) return;
    const std::string_view base = entry.substr(0, entry.size() - 4);
    if (wanted.count(base)) return;
    const std::string name(base);
    found({FindingKind::kAnnotationWithoutPicture,
           join_path(settings.xml_in_dir, entry), std::nullopt, name,
           std::nullopt,
           "no picture " + join_path(settings.jpg_in_dir, name + ".jpg")});
  });
}

void check_dataset(const CheckSettings& settings,
                   const std::vector<CheckListener*>& listeners,
                   const CheckOptions& options) {
  const std::vector<std::string> names = list_folder(settings.jpg_in_dir);
  // Fails before anything is reported when the folder is there but cannot
  // be read.
  {
    // Opened only to see whether it can be, and closed at once. A missing folder passes: the
    // pictures then get their missing-annotation findings.
    Folder dir = open_folder(settings.xml_in_dir);
    if (!dir && errno != ENOENT && errno != ENOTDIR) {
      throw FileSystemError("list folder", settings.xml_in_dir, errno);
    }
  }
  for (CheckListener* listener : listeners) listener->listed(names);

  const SelectedEntries selected = select_entries(options.selection, names);
  const std::vector<size_t>& indices = selected.indices;
  Decided decided;
  size_t next = 0;
  run_pass(
      indices.size(), options.jobs,
      [&](size_t k) {
        // Stored before the job returns, so the check is there when its turn comes. The
        // EntryResult handed back carries no data of its own.
        decided.put(k, check_entry(settings, names, indices[k]));
        return EntryResult();
      },
      [&](const EntryResult& result) {
        // Has to precede take: a check that threw never reached put, so there is nothing to fetch.
        // `next` follows the k of the jobs, as results are delivered in that order.
        if (result.error) std::rethrow_exception(result.error);
        const EntryCheck check = decided.take(next++);
        for (CheckListener* listener : listeners) listener->checked(check);
      });
  if (!options.selection.takes_all()) {
    const std::string warning =
        ids_without_picture_warning(selected, options.selection);
    if (!warning.empty() && options.warn) options.warn(warning);
    return;
  }
  find_annotations_without_picture(settings, names, [&](const Finding& f) {
    for (CheckListener* listener : listeners) listener->orphan(f);
  });
}

}  // namespace quillbox
