#include "run/dataset_check.h"

#include <memory>
#include <mutex>
#include <unordered_map>

#include "base/error.h"
#include "base/folder.h"
#include "check/orphan_annotations.h"
#include "run/parallel_pass.h"

namespace quillbox {
namespace {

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

void check_dataset(const CheckSettings& settings,
                   const std::vector<CheckListener*>& listeners,
                   const CheckOptions& options) {
  const std::vector<std::string> names = list_folder(settings.jpg_in_dir);
  // Fails before anything is reported when the folder is there but cannot
  // be read.
  list_folder_if_present(settings.xml_in_dir);
  for (CheckListener* listener : listeners) listener->listed(names);

  const SelectedEntries selected = select_entries(options.selection, names);
  const std::vector<size_t>& indices = selected.indices;
  Decided decided;
  size_t next = 0;
  run_pass(
      indices.size(), options.jobs,
      [&](size_t k) {
        decided.put(k, check_entry(settings, names, indices[k]));
        return EntryResult();
      },
      [&](const EntryResult& result) {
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
