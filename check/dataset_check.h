// The check of a whole dataset: every entry of the picture listing in
// listing order, then the annotations that have no picture. Reads
// headers and annotations only; writes, creates and decodes nothing.
#ifndef QUILLBOX_CHECK_DATASET_CHECK_H_
#define QUILLBOX_CHECK_DATASET_CHECK_H_

#include <functional>
#include <string>
#include <vector>

#include "check/entry_check.h"
#include "check/finding.h"
#include "run/selection.h"

namespace quillbox {

// Follows a check. Called on the thread that called check_dataset, never
// concurrently, whatever the number of jobs. An exception a call throws
// ends the check and leaves check_dataset.
class CheckListener {
 public:
  virtual ~CheckListener() = default;
  // The picture folder is listed, before any entry is checked.
  virtual void listed(const std::vector<std::string>& /*names*/) {}
  // Every entry of the listing the check takes (CheckOptions::selection),
  // in listing order, skipped ones included.
  virtual void checked(const EntryCheck& entry) = 0;
  // An annotation-without-picture finding, after the last entry, in the
  // order Annotations/ is listed.
  virtual void orphan(const Finding& /*finding*/) {}
};

struct CheckOptions {
  // Threads checking entries, the calling thread among them; the
  // listeners hear the same calls in the same order for every value.
  int jobs = 1;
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
// Throws FileSystemError when the picture folder, or an annotation folder
// that exists, cannot be listed; nothing has been reported then.
void check_dataset(const CheckSettings& settings,
                   const std::vector<CheckListener*>& listeners,
                   const CheckOptions& options = {});

// Calls `found` with the annotation-without-picture finding of every
// Annotations/NAME.xml for which no ".jpg" entry of `names` (the listing
// of the picture folder) looks, in the order Annotations/ is listed; not
// at all when there is no annotation folder.
// Throws FileSystemError when it exists and cannot be listed.
void find_annotations_without_picture(
    const CheckSettings& settings, const std::vector<std::string>& names,
    const std::function<void(const Finding&)>& found);

}  // namespace quillbox

#endif  // QUILLBOX_CHECK_DATASET_CHECK_H_
