#include "base/pending_file.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

namespace quillbox {
namespace {

// The handler may run on any thread at any moment, so it reads only
// lock-free pointers to buffers that are never written while published.
// Each writer holds a slot of its own while its file is pending; a slot's
// new path goes into the other of its two buffers before the pointer moves
// to it.
constexpr int kSlots = 64;
struct Slot {
  std::atomic<bool> taken{false};
  std::atomic<const char*> path{nullptr};
  int next_buffer = 0;  // touched only by the slot's holder
  char buffers[2][PATH_MAX];
};
Slot slots[kSlots];
static_assert(std::atomic<const char*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

void on_interrupt(int signal_number) {
  const int saved_errno = errno;
  for (const Slot& slot : slots) {
    const char* path = slot.path.load();
    if (path != nullptr) ::unlink(path);
  }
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
  // More writers than slots at once wait for one: each holds it only for
  // the writing of one file.
  for (int k = 0;; k = (k + 1) % kSlots) {
    if (!slots[k].taken.exchange(true, std::memory_order_acquire)) {
      slot_ = k;
      break;
    }
    if (k == kSlots - 1) std::this_thread::yield();
  }
  Slot& slot = slots[slot_];
  char* buffer = slot.buffers[slot.next_buffer];
  slot.next_buffer ^= 1;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  slot.path.store(buffer);
}

PendingFile::~PendingFile() {
  if (slot_ < 0) return;
  slots[slot_].path.store(nullptr);
  slots[slot_].taken.store(false, std::memory_order_release);
}

}  // namespace quillbox
