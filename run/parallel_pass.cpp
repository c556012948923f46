#include "run/parallel_pass.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quillbox {
namespace {

EntryResult decide_safely(const DecideEntry& decide, size_t index) {
  try {
    return decide(index);
  } catch (...) {
    EntryResult result;
    result.error = std::current_exception();
    return result;
  }
}

void commit_or_throw(const CommitEntry& commit, const EntryResult& result) {
  commit(result);
  if (result.error) std::rethrow_exception(result.error);
}

// The state shared by the workers and the committer. Entry i, once
// decided, waits in slots[i % slots.size()] until it is committed. A
// thread may take entry i only while i < committed + slots.size() and
// fewer than `picture_limit` entries are being decided or hold a picture,
// which is what bounds the entries, and the memory, in flight.
class Window {
 public:
  Window(size_t count, size_t entry_limit, size_t picture_limit)
      : end_(count), picture_limit_(picture_limit), slots_(entry_limit) {}

  // Worker side: the next entry to decide, or nullopt when there is none
  // left or the pass is stopping. Blocks while the window is full.
  std::optional<size_t> take() {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] { return can_take() || finished(); });
    if (!can_take()) return std::nullopt;
    return take_next();
  }

  void put(size_t index, EntryResult result) {
    std::lock_guard<std::mutex> lock(mutex_);
    --deciding_;
    if (holds_picture(result)) ++holding_;
    // Nothing after a failing entry is ever committed: stop handing out
    // the entries beyond it.
    if (result.error) end_ = std::min(end_, index + 1);
    slots_[index % slots_.size()] = std::move(result);
    // Only the committer waits on ready_; it may be waiting for this one.
    ready_.notify_one();
  }

  // Committer side: what the calling thread does next while it waits for
  // entry `index`. Either that entry, handed over with its slot still
  // taken until done(), or, while it is not decided yet and there is
  // room, another entry to decide itself, so that the calling thread is
  // one of the `jobs` threads deciding rather than an extra one.
  struct Step {
    std::optional<EntryResult> ready;
    size_t decide = 0;  // when !ready
  };
  Step next_step(size_t index) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::optional<EntryResult>& slot = slots_[index % slots_.size()];
    ready_.wait(lock, [&] { return slot.has_value() || can_take(); });
    Step step;
    if (slot.has_value()) {
      step.ready = std::move(slot);
      slot.reset();
    } else {
      step.decide = take_next();
    }
    return step;
  }

  // Entry `index`, handed over by next_step(), is committed.
  void done(size_t index, const EntryResult& result) {
    std::lock_guard<std::mutex> lock(mutex_);
    committed_ = index + 1;
    if (holds_picture(result)) --holding_;
    // Room for one entry more, which one worker may take.
    room_.notify_one();
  }

  void stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    room_.notify_all();
  }

 private:
  static bool holds_picture(const EntryResult& result) {
    return !result.jpeg.empty();
  }
  bool finished() const { return stopping_ || next_ >= end_; }
  bool can_take() const {
    return !finished() && next_ < committed_ + slots_.size() &&
           deciding_ + holding_ < picture_limit_;
  }
  size_t take_next() {
    ++deciding_;
    return next_++;
  }

  std::mutex mutex_;
  std::condition_variable room_;   // workers wait for room to take one
  std::condition_variable ready_;  // the committer waits for its entry
                                   // (or for room to decide one)
  size_t next_ = 0;                // the next entry to be taken
  size_t committed_ = 0;           // entries before this one are done
  size_t end_;                     // no entry from here on is taken
  size_t deciding_ = 0;            // taken, not yet put
  size_t holding_ = 0;             // put with a picture, not yet done
  const size_t picture_limit_;
  bool stopping_ = false;
  std::vector<std::optional<EntryResult>> slots_;
};

// Joins the workers however the committer leaves, telling them to stop
// first so that none is left waiting for room.
class Workers {
 public:
  Workers(Window& window, int jobs, const DecideEntry& decide)
      : window_(window) {
    threads_.reserve(static_cast<size_t>(jobs));
    try {
      for (int k = 0; k < jobs; ++k) {
        threads_.emplace_back([&window, &decide] {
          while (const std::optional<size_t> index = window.take()) {
            window.put(*index, decide_safely(decide, *index));
          }
        });
      }
    } catch (...) {
      join();
      throw;
    }
  }
  ~Workers() { join(); }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

 private:
  void join() {
    window_.stop();
    for (std::thread& thread : threads_) thread.join();
  }

  Window& window_;
  std::vector<std::thread> threads_;
};

}  // namespace

// Entries that print a line and write nothing cost next to no memory:
// letting them run far ahead keeps every thread busy when they alternate
// with pictures, as in a dataset with many missing annotations.
size_t in_flight_limit(int jobs) {
  return 16 * static_cast<size_t>(std::max(jobs, 1));
}

// Six per job: commits go in listing order, so every thread waits on
// the slowest picture in flight; while the calling thread decides one of
// its own, or a worker is descheduled, the others must have room to keep
// finishing pictures that wait for their commit. Four per job measurably
// stalled a loaded machine; more gained nothing. All but one per job
// wait as encoded bytes, not as decoded pictures.
size_t pictures_in_flight_limit(int jobs) {
  return 6 * static_cast<size_t>(std::max(jobs, 1));
}

void run_pass(size_t count, int jobs, const DecideEntry& decide,
              const CommitEntry& commit) {
  if (jobs <= 1 || count <= 1) {
    for (size_t i = 0; i < count; ++i) {
      commit_or_throw(commit, decide_safely(decide, i));
    }
    return;
  }
  Window window(count, in_flight_limit(jobs), pictures_in_flight_limit(jobs));
  // The calling thread decides entries too whenever its next commit is not
  // ready; more workers than entries would only wait.
  Workers workers(
      window, static_cast<int>(std::min<size_t>(jobs - 1, count - 1)), decide);
  for (size_t i = 0; i < count;) {
    Window::Step step = window.next_step(i);
    if (!step.ready) {
      window.put(step.decide, decide_safely(decide, step.decide));
      continue;
    }
    commit_or_throw(commit, *step.ready);
    window.done(i, *step.ready);
    ++i;
  }
}

}  // namespace quillbox
