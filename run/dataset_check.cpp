/*
 * Turns one listing of the picture folder into listener calls in a fixed order: the listing, a
 * finding for a missing annotation folder, the selected entries, then the annotations without
 * picture. The entries go through run_pass, which takes the checking and the reporting as separate
 * callbacks, so that checks can run on several threads. Both folders are listed before the first
 * listener call, so a listing error leaves the listeners untouched.
 */
#include "run/dataset_check.h"

#include <cerrno>

#include "base/error.h"
#include "base/folder.h"
#include "check/orphan_annotations.h"
#include "check/skipped_pictures.h"
#include "run/memory_budget.h"
#include "run/parallel_pass.h"

namespace quillbox {

void check_dataset(const CheckSettings& given,
                   const std::vector<CheckListener*>& listeners,
                   const CheckOptions& options) {
  const std::vector<std::string> names = list_folder(given.jpg_in_dir);
  // Fails before anything is reported when the folder is there but cannot
  // be read, or is no folder.
  CheckSettings settings = given;
  // Set in a copy, as the caller's settings are const; the entry checks and the closing search
  // both receive this copy.
  settings.annotation_folder_missing = is_missing_folder(settings.xml_in_dir);
  if (!settings.annotation_folder_missing &&
      !list_folder_if_present(settings.xml_in_dir)) {
    throw FileSystemError("list folder", settings.xml_in_dir, ENOTDIR);
  }
  for (CheckListener* listener : listeners) listener->listed(names);
  if (settings.annotation_folder_missing) {
    const Finding folder{FindingKind::kMissingAnnotationFolder,
                         settings.xml_in_dir,
                         std::nullopt,
                         "",
                         std::nullopt,
                         std::string(kMissingAnnotationFolder)};
    for (CheckListener* listener : listeners) listener->orphan(folder);
  }

  const SelectedEntries selected = select_entries(options.selection, names);
  const std::vector<size_t>& indices = selected.indices;
  // The listeners are called from this callback and not from the checking one, so a slow or
  // stateful listener does not run inside a check.
  const Commit<EntryCheck> commit = [&](const EntryCheck& check) {
    for (CheckListener* listener : listeners) listener->checked(check);
  };
  if (settings.decode) {
    // Decoding holds each picture for a moment: the budget counts it.
    run_pass<EntryCheck>(
        indices.size(),
        PassOptions{.jobs = options.jobs,
                    .memory_budget = options.memory_budget},
        [&](size_t k, PictureGate& gate) {
          // The pass counts k from 0 over the selection, while check_entry takes a position in the
          // full listing: with indices {4, 7}, k = 1 checks names[7].
          return check_entry(settings, names, indices[k],
                             [&gate](const PictureInfo& info) {
                               // The cost depends on the picture's own info, so it can be asked
                               // for only from inside the check, once that has been read.
                               gate.before_decode(picture_cost_bytes(info));
                             });
        },
        commit);
  } else {
    run_pass<EntryCheck>(
        indices.size(), options.jobs,
        [&](size_t k) { return check_entry(settings, names, indices[k]); },
        commit);
  }
  if (!options.selection.takes_all()) {
    const std::string warning =
        ids_without_picture_warning(selected, options.selection);
    // Calling an empty std::function throws, so an unset warn has to be tested first.
    if (!warning.empty() && options.warn) options.warn(warning);
    return;
  }
  // Reached only when the selection takes everything, and after the entry pass, so these findings
  // follow those of the entries.
  find_annotations_without_picture(settings, names, [&](const Finding& f) {
    for (CheckListener* listener : listeners) listener->orphan(f);
  });
}

}  // namespace quillbox
