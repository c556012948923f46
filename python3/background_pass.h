// A pass run for a Python caller on a thread of its own, which never takes
// the GIL: what the pass has for Python (console lines, progress, entries,
// warnings) is queued, and the calling thread takes the GIL once per batch
// to hand it over, to run Python's signal handlers and to ask `cancel`.
#ifndef QUILLBOX_PYTHON3_BACKGROUND_PASS_H_
#define QUILLBOX_PYTHON3_BACKGROUND_PASS_H_

#include <pybind11/pybind11.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "run/entry.h"

namespace quillbox::python3 {

// One ".jpg" entry the pass committed whole.
struct CommittedRow {
  size_t position;   // 1-based, in the whole listing
  std::string name;  // base name
  EntryOutcome::Kind kind;
  std::string output;  // empty when nothing was written
};

// Something the pass has for the Python caller, in the order it happened.
struct PassEvent {
  enum class Kind { kLine, kProgress, kEntry, kWarning };
  Kind kind;
  std::string text;  // kLine: the console line; kWarning: the message
  size_t done = 0;   // kProgress: entries done, of `total`
  size_t total = 0;
  CommittedRow row = {};  // kEntry

  static PassEvent line(std::string_view text) {
    return {Kind::kLine, std::string(text)};
  }
  static PassEvent warning(std::string message) {
    return {Kind::kWarning, std::move(message)};
  }
  static PassEvent progress(size_t done, size_t total) {
    return {Kind::kProgress, {}, done, total};
  }
  static PassEvent entry(CommittedRow row) {
    return {Kind::kEntry, {}, 0, 0, std::move(row)};
  }
};

// Thrown on the pass's thread at its next stop point once the caller has
// asked it to stop; what ends the call then is the caller's reason.
class PassStopped : public std::exception {
 public:
  const char* what() const noexcept override { return "the pass was stopped"; }
};

// Set from any thread (by a watcher of the caller's threading.Event, say)
// to stop a pass at its next stop point, which reads it without the GIL.
class CancelFlag {
 public:
  void set() { set_ = true; }
  bool is_set() const { return set_; }

 private:
  std::atomic<bool> set_{false};
};

// What cancels a pass beside Ctrl-C: `polled` (None, or anything with
// is_set()) is asked at every batch; `flag` (may be null) at every stop
// point.
struct PassCancel {
  pybind11::object polled = pybind11::none();
  std::shared_ptr<const CancelFlag> flag = nullptr;
};

class BackgroundPass {
 public:
  // The longest the calling thread waits between two batches, and so
  // between two looks at the signals and at `cancel`.
  static constexpr std::chrono::milliseconds kBatchInterval{50};

  // `capacity`: the events queued at most; the pass waits for room.
  explicit BackgroundPass(size_t capacity) : capacity_(capacity) {}

  // From the pass's thread. post() queues one event, dropped once a stop
  // was asked; stop_point(), called between two entries, throws
  // PassStopped then.
  void post(PassEvent event);
  void stop_point() const;
  // From the pass's thread: `done` of its `total` entries are committed,
  // which tells the caller when the pass's end is near.
  void progressed(size_t done, size_t total);

  // Runs `pass` on a thread of its own; the calling thread, which holds
  // the GIL, releases it and waits, taking it back at once, then at most
  // every kBatchInterval and at the end (keeping it once for a switch
  // interval at most when progressed() says the pass is about to end),
  // each time to call `deliver` with
  // the events queued since (in order), then PyErr_CheckSignals() and
  // `cancel.polled.is_set()` (when it is not None; when it or the flag is
  // set before the pass starts, the pass does not start). An exception
  // of `deliver` or of a signal handler, or a true is_set(), asks the
  // pass to stop at its next stop point; run() waits for it to end, then
  // throws pybind11::error_already_set with that Python exception, or
  // `on_cancel()` for is_set(), the flag, or stop_every_pass() on the
  // main thread.
  // Otherwise it throws what `pass` threw, or returns once `pass`
  // returned and its events were delivered.
  // When the interpreter is finalizing (a thread outliving the main
  // thread's exit), or stop_every_pass() stopped the pass of a thread
  // other than the main one, the pass is stopped and waited for, and the
  // calling thread then never returns nor runs Python again (as Python
  // ends it anyway).
  void run(const std::function<void()>& pass,
           const std::function<void(std::vector<PassEvent>&)>& deliver,
           const PassCancel& cancel, const std::function<void()>& on_cancel);

  // Asks every pass that runs to stop and waits, with the GIL released,
  // until each run() has ended its pass and is parked or leaving by
  // `on_cancel`; a pass started afterwards stops at its first entry. For
  // the interpreter's exit (atexit), so that a pass on a thread that
  // Python does not wait for (a daemon) leaves no temporary file, and the
  // thread is not ended inside run().
  static void stop_every_pass();

 private:
  class Registered;

  using Clock = std::chrono::steady_clock;

  // Waits until `until`, the pass's end, or a half full queue.
  void wait_for_batch(Clock::time_point until);
  // Moves the events queued into `batch`; sets *finished when the pass
  // has ended and every event is in `batch`.
  void take_batch(std::vector<PassEvent>& batch, bool* finished);
  // The entries left, at the pace of those committed, take at most `time`.
  bool ends_within(std::chrono::duration<double> time) const;
  void ask_to_stop();

  const size_t capacity_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<PassEvent> queued_;  // guarded by mutex_
  bool ended_ = false;             // guarded by mutex_
  std::exception_ptr error_;       // set before ended_
  std::atomic<bool> stop_{false};
  std::shared_ptr<const CancelFlag> cancel_flag_;  // set before the pass
  std::atomic<size_t> done_{0};
  std::atomic<size_t> total_{0};
  std::atomic<Clock::rep> first_commit_{0};  // set before done_ is 1
};

}  // namespace quillbox::python3

#endif  // QUILLBOX_PYTHON3_BACKGROUND_PASS_H_
