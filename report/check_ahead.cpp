/*
 * Runs entry checks on one worker thread and hands them over in order through a bounded queue.
 * start() fills the lists and launches run(), which fills ready_ while take() empties it; both
 * sleep on the same condition variable. mutex_ guards ready_, error_ and stopping_, while
 * next_taken_ is not touched by the worker.
 */
#include "report/check_ahead.h"

namespace quillbox {

CheckAhead::CheckAhead(const CheckSettings& settings, size_t window)
    : settings_(settings), window_(window) {}

CheckAhead::~CheckAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // The worker looks at stopping_ only between checks, so this waits for a check in progress to
  // end.
  if (thread_.joinable()) thread_.join();
}

void CheckAhead::start(const std::vector<std::string>& names,
                       std::vector<size_t> indices) {
  // Filled before the thread exists, so run() can read both lists without the lock.
  indices_ = std::move(indices);
  names_.reserve(indices_.size());
  for (size_t index : indices_) names_.push_back(names[index]);
  next_taken_ = 0;
  thread_ = std::thread([this] { run(); });
}

void CheckAhead::run() {
  try {
    for (size_t k = 0; k < indices_.size(); ++k) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock,
                      [&] { return stopping_ || ready_.size() < window_; });
        if (stopping_) return;
      }
      // k counts within the copied names; the index in the full list is put back afterwards. With
      // indices {4, 9}, k = 1 checks names[9] and reports index 9.
      EntryCheck check = check_entry(settings_, names_, k);
      check.index = indices_[k];
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ready_.push_back(std::move(check));
      }
      changed_.notify_all();
    }
  } catch (...) {
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = std::current_exception();
    changed_.notify_all();
  }
}

EntryCheck CheckAhead::take(const std::vector<std::string>& names,
                            size_t index) {
  if (!thread_.joinable() || next_taken_ >= indices_.size() ||
      indices_[next_taken_] != index) {
    return check_entry(settings_, names, index);
  }
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return !ready_.empty() || error_; });
  // Checks completed before the failure are handed out first; the error follows once they are used
  // up.
  if (ready_.empty()) std::rethrow_exception(error_);
  EntryCheck check = std::move(ready_.front());
  ready_.pop_front();
  ++next_taken_;
  lock.unlock();
  changed_.notify_all();
  return check;
}

}  // namespace quillbox
