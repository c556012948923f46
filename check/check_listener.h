// How a caller follows a check of a dataset entry by entry.
#ifndef QUILLBOX_CHECK_CHECK_LISTENER_H_
#define QUILLBOX_CHECK_CHECK_LISTENER_H_

#include <string>
#include <vector>

#include "check/entry_check.h"
#include "check/finding.h"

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
  // A finding of no listing entry: missing-annotation-folder before the
  // first entry; annotation-without-picture after the last entry, in the
  // order Annotations/ is listed.
  virtual void orphan(const Finding& /*finding*/) {}
};

}  // namespace quillbox

#endif  // QUILLBOX_CHECK_CHECK_LISTENER_H_
