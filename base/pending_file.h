// Removal of a half-written output when the process is interrupted.
// Pictures are written to a temporary file and renamed into place; every
// temporary file live at the moment of a signal that ends the process
// (SIGINT, SIGTERM, SIGHUP and the others of terminating_signals()) is
// removed before the process ends by that signal.
#ifndef QUILLBOX_BASE_PENDING_FILE_H_
#define QUILLBOX_BASE_PENDING_FILE_H_

#include <string>
#include <vector>

namespace quillbox {

// The catchable signals whose default action ends the process without a
// core dump being the point: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1,
// SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU and SIGPIPE.
const std::vector<int>& terminating_signals();

// Installs handlers for terminating_signals() that remove the pending
// file, if any, and then end the process by the same signal (default
// action), so its exit status shows the signal. A signal that is ignored
// when this is called stays ignored (SIGPIPE under a shell that ignores
// it, say). SIGXFSZ is ignored from then on, so that a write beyond the
// file size limit fails with EFBIG instead. Only for a program that
// owns its signal handling, such as the command; a host that handles
// these signals itself does not call it. Async-signal-safe.
void remove_pending_file_on_interrupt();

// Marks `path` as a pending file for the life of the object. Safe to use
// from several threads at once; up to 64 files are pending at a time, and a
// further writer waits until one of them is done. A path too long for any
// system call is not marked (no file can be created under it).
class PendingFile {
 public:
  explicit PendingFile(const std::string& path);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

 private:
  int slot_ = -1;  // the slot holding the path; -1 when not marked
};

}  // namespace quillbox

#endif  // QUILLBOX_BASE_PENDING_FILE_H_
