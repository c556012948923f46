// A lock on a run's output folder for as long as the run writes there:
// a run with other options cannot mark into a folder that another run is
// marking into, while runs with the same options (the shards of one run)
// share it. The locks are the kernel's, on a record beside the folder
// (for voc/label: voc/.label.quillbox-lock), so a run that was killed
// holds none and blocks no one; the last run to leave removes the record.
#ifndef QUILLBOX_RUN_LABEL_LOCK_H_
#define QUILLBOX_RUN_LABEL_LOCK_H_

#include <memory>
#include <string>

#include "base/error.h"
#include "base/pending_file.h"

namespace quillbox {

// What a run holding the lock says of itself.
struct LockOwner {
  // Equal for runs that may write into one folder at once, and only for
  // them: the dataset and the options that change what is written.
  std::string key;
  // The run's options as its user gave them, shown to a run refused; one
  // line.
  std::string options;
};

// Another run with other options holds the lock.
// Message: "<folder>: in use by quillbox process <pid>, whose options
// differ: <its options>".
class LabelLockError : public Error {
 public:
  LabelLockError(const std::string& folder, long pid,
                 const std::string& options);
};

class LabelLock {
 public:
  // Takes the lock of `folder`, which exists, for the run `owner`, at
  // once: never waits for another run. Where the record cannot be made
  // (a dataset folder that is not writable) the run takes no lock.
  // Throws LabelLockError when a run with another key holds it, and
  // FileSystemError when the record cannot be read or locked.
  LabelLock(const std::string& folder, const LockOwner& owner);
  // Leaves; the last run to leave removes the record.
  ~LabelLock();
  LabelLock(const LabelLock&) = delete;
  LabelLock& operator=(const LabelLock&) = delete;

  // The record's path, beside `folder`.
  static std::string record_path(const std::string& folder);

 private:
  std::string path_;
  LockOwner owner_;
  int fd_ = -1;  // -1 when no lock is held
  // An interrupted run removes the record, as it does its other files,
  // even where another run is still inside (which then holds a lock on
  // a record no later run finds).
  std::unique_ptr<PendingFile> pending_;
};

}  // namespace quillbox

#endif  // QUILLBOX_RUN_LABEL_LOCK_H_
