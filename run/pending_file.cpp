#include "run/pending_file.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

namespace quillbox {
namespace {

// The handler may run on any thread at any moment, so it reads only a
// lock-free pointer to a buffer that is never written while published:
// each new path goes into the other of two buffers before the pointer
// moves to it.
char pending_paths[2][PATH_MAX];
std::atomic<const char*> pending{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);
int next_buffer = 0;  // touched only by the writing thread

void on_interrupt(int signal_number) {
  const int saved_errno = errno;
  const char* path = pending.load();
  if (path != nullptr) ::unlink(path);
  errno = saved_errno;
  // SA_RESETHAND has restored the default action; the signal is blocked
  // until this handler returns and then ends the process.
  ::raise(signal_number);
}

}  // namespace

const std::vector<int>& terminating_signals() {
  static const std::vector<int> signals{SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,
                                        SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                                        SIGPROF, SIGXCPU, SIGPIPE};
  return signals;
}

void remove_pending_file_on_interrupt() {
  // A file larger than RLIMIT_FSIZE must fail its write with EFBIG, which
  // the writer reports and cleans up after, rather than end the process.
  ::signal(SIGXFSZ, SIG_IGN);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_interrupt;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal_number : terminating_signals()) {
    sigaddset(&action.sa_mask, signal_number);
  }
  for (int signal_number : terminating_signals()) {
    // A signal ignored on entry stays ignored (nohup, a background job).
    struct sigaction current;
    if (::sigaction(signal_number, nullptr, &current) == 0 &&
        current.sa_handler == SIG_IGN) {
      continue;
    }
    ::sigaction(signal_number, &action, nullptr);
  }
}

PendingFile::PendingFile(const std::string& path) {
  if (path.size() >= PATH_MAX) return;
  char* buffer = pending_paths[next_buffer];
  next_buffer ^= 1;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  pending.store(buffer);
  marked_ = true;
}

PendingFile::~PendingFile() {
  if (marked_) pending.store(nullptr);
}

}  // namespace quillbox
