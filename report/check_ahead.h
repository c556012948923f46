// Checks the entries that a marking run will commit on a thread of its
// own, ahead of the commits, so that a report adds no work to the thread
// that commits (and decides) the run's entries.
#ifndef QUILLBOX_REPORT_CHECK_AHEAD_H_
#define QUILLBOX_REPORT_CHECK_AHEAD_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "check/entry_check.h"

namespace quillbox {

class CheckAhead {
 public:
  // Holds at most `window` checks that are not taken yet. Does not own
  // `settings`, which must outlive it.
  explicit CheckAhead(const CheckSettings& settings, size_t window = 64);
  // Stops the thread, whatever it is doing, and joins it.
  ~CheckAhead();
  CheckAhead(const CheckAhead&) = delete;
  CheckAhead& operator=(const CheckAhead&) = delete;

  // Starts checking entries `indices` of `names`, in that order. Their
  // names are copied: the thread may outlive the run that gave them.
  void start(const std::vector<std::string>& names,
             std::vector<size_t> indices);
  // The check of entry `index`: the next of the started order, waited
  // for; checked on the calling thread when it is not the next (or
  // nothing was started). Rethrows what the thread met (std::bad_alloc).
  EntryCheck take(const std::vector<std::string>& names, size_t index);

 private:
  void run();

  const CheckSettings& settings_;
  const size_t window_;
  std::vector<size_t> indices_;
  std::vector<std::string> names_;  // of indices_, in their order
  size_t next_taken_ = 0;           // position in indices_ of the next take()

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<EntryCheck> ready_;  // indices_[next_taken_] onwards
  std::exception_ptr error_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace quillbox

#endif  // QUILLBOX_REPORT_CHECK_AHEAD_H_
