// The check of a whole dataset: every entry of the picture listing in
// listing order, then the annotations that have no picture. Reads
// headers and annotations only; writes, creates and decodes nothing.
#ifndef QUILLBOX_RUN_DATASET_CHECK_H_
#define QUILLBOX_RUN_DATASET_CHECK_H_

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "check/check_listener.h"
#include "check/entry_check.h"
#include "run/selection.h"

namespace quillbox {

struct CheckOptions {
  // Threads checking entries, the calling thread among them; the
  // listeners hear the same calls in the same order for every value.
  int jobs = 1;
  // With CheckSettings::decode: bytes the pictures being decoded may take
  // at once (see PassOptions::memory_budget).
  int64_t memory_budget = std::numeric_limits<int64_t>::max();
  // The entries checked (see select_entries); with a subset the
  // annotations without picture are not looked for, as no entry of the
  // subset can be theirs.
  Selection selection = {};
  // Receives the warning of ids of the image set without picture, after
  // the last entry; unset: dropped.
  std::function<void(const std::string& message)> warn = {};
};

// Checks the dataset of `settings` and tells each of `listeners` (not
// owned) about every entry.
// A missing annotation folder is one missing-annotation-folder finding
// (CheckListener::orphan), before the first entry, and no entry has a
// missing-annotation finding.
// Throws FileSystemError when the picture folder, or an annotation folder
// that exists, cannot be listed (an annotation folder that is a file
// among them); nothing has been reported then.
void check_dataset(const CheckSettings& settings,
                   const std::vector<CheckListener*>& listeners,
                   const CheckOptions& options = {});

}  // namespace quillbox

#endif  // QUILLBOX_RUN_DATASET_CHECK_H_
