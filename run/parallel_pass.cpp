#include "run/parallel_pass.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "run/memory_budget.h"

namespace quillbox {
namespace {

// The gate of a pass that decides one entry at a time: it lets every
// picture through at once, noting its cost.
class OpenGate : public PictureGate {
 public:
  void before_decode(int64_t cost) override { cost_ = cost; }
  int64_t cost() const { return cost_; }

 private:
  int64_t cost_ = 0;
};

// Tells options.on_picture_above_budget of the first picture costlier
// than the whole budget, once.
class AboveBudgetNotice {
 public:
  explicit AboveBudgetNotice(const PassOptions& options) : options_(options) {}
  // Before the commit of an entry whose picture costs `cost`.
  void before_commit(int64_t cost) {
    if (told_ || cost <= options_.memory_budget) return;
    told_ = true;
    if (options_.on_picture_above_budget) {
      options_.on_picture_above_budget(cost);
    }
  }

 private:
  const PassOptions& options_;
  bool told_ = false;
};

// Thrown by a gate through the decide when the entry is to be decided
// again later; never reaches a commit.
struct EntryDeferred {};

// The gate of one decide on the threaded pass. `kWait` waits for room (a
// worker); `kTry` defers the entry rather than wait (the calling thread,
// which must stay free to commit); `kReserved` decides with room taken
// beforehand, `kAlone` with nothing else decoding.
class EntryGate : public PictureGate {
 public:
  enum class Mode { kWait, kTry, kReserved, kAlone };
  EntryGate(MemoryBudget& budget, size_t index, Mode mode,
            std::function<void()> before_wait)
      : budget_(budget),
        index_(index),
        mode_(mode),
        before_wait_(std::move(before_wait)),
        reserved_(mode == Mode::kReserved || mode == Mode::kAlone) {}

  void before_decode(int64_t cost) override {
    cost_ = cost;
    if (reserved_) return;
    if (mode_ == Mode::kTry) {
      reserved_ = budget_.try_reserve(index_, cost_);
      if (reserved_) return;
      deferred_ = true;
      throw EntryDeferred();
    }
    if (before_wait_) before_wait_();
    reserved_ = budget_.reserve(index_, cost_);
    if (!reserved_) throw EntryDeferred();  // the pass is stopping
  }

  bool reserved() const { return reserved_; }
  bool deferred() const { return deferred_; }
  bool alone() const { return mode_ == Mode::kAlone; }
  int64_t cost() const { return cost_; }

 private:
  MemoryBudget& budget_;
  const size_t index_;
  const Mode mode_;
  const std::function<void()> before_wait_;
  bool reserved_;
  bool deferred_ = false;
  int64_t cost_ = 0;
};

EntryResult decide_safely(const GatedDecideEntry& decide, size_t index,
                          PictureGate& gate) {
  try {
    return decide(index, gate);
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

bool holds_picture(const EntryResult& result) { return !result.jpeg.empty(); }

// An entry decided, as the deciding thread hands it over.
struct Decided {
  size_t index;
  EntryResult result;
  int64_t held;   // bytes that wait with the result for its commit
  bool reserved;  // it took room in the budget
  bool deferred;
  bool alone;
  int64_t cost;
};

// The state shared by the workers and the committer. Entry i, once
// decided, waits in slots[i % slots.size()] until it is committed. A
// thread may take entry i only while i < committed + slots.size() and
// fewer than `picture_limit` entries are being decided or hold a picture,
// which is what bounds the entries in flight; the budget bounds the bytes
// of their pictures.
class Window {
 public:
  Window(size_t count, size_t entry_limit, size_t picture_limit,
         MemoryBudget& budget)
      : end_(count),
        picture_limit_(picture_limit),
        slots_(entry_limit),
        costs_(entry_limit, 0),
        budget_(budget) {}

  // Entries a worker is to decide, in order: a run of fresh ones, or one
  // that was deferred (`wait_for_room`: its gate may wait). Empty when
  // the pass is stopping. Blocks while there is nothing to take.
  struct Task {
    size_t first = 0, last = 0;
  };
  Task take() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++idle_workers_;
    room_.wait(lock, [&] { return stopping_ || can_take(); });
    --idle_workers_;
    if (stopping_) return {};
    if (!deferred_.empty()) {
      const size_t index = deferred_.begin()->first;
      deferred_.erase(deferred_.begin());
      ++deciding_;
      return {index, index + 1};
    }
    // Entries that turn out to need no picture come in runs: handing them
    // out one at a time would cost more in locking than they take.
    size_t n = std::min({batch_, fresh_room(), picture_room()});
    n = std::max<size_t>(n, 1);
    deciding_ += n;
    const size_t first = next_;
    next_ += n;
    return {first, first + n};
  }

  void put(std::vector<Decided>& decided) {
    std::lock_guard<std::mutex> lock(mutex_);
    bool wake_committer = false;
    for (Decided& d : decided) wake_committer |= put_locked(d);
    decided.clear();
    if (wake_committer && committer_waiting_) ready_.notify_one();
    // A deferred entry may be taken by a waiting worker; room for fresh
    // ones comes with done().
  }

  // Committer side: what the calling thread does next while it waits for
  // entry `index`. Either the results from that entry on that are ready,
  // handed over with their slots still taken until done(), or, while it
  // is not decided yet, an entry to decide itself, so that the calling
  // thread is one of the `jobs` threads deciding rather than an extra one.
  struct Step {
    std::vector<EntryResult> ready;
    std::vector<int64_t> costs;  // of each of `ready`'s pictures, or 0
    size_t decide = 0;           // when `ready` is empty
    EntryGate::Mode mode = EntryGate::Mode::kTry;
  };
  Step next_step(size_t index) {
    std::unique_lock<std::mutex> lock(mutex_);
    Step step;
    for (;;) {
      if (slot(index).has_value()) {
        constexpr size_t kMostAtOnce = 64;
        for (size_t i = index; i < index + kMostAtOnce && slot(i).has_value();
             ++i) {
          step.ready.push_back(std::move(*slot(i)));
          step.costs.push_back(costs_[i % costs_.size()]);
          slot(i).reset();
          if (step.ready.back().error) break;
        }
        return step;
      }
      if (alone_.count(index) && budget_.try_reserve_alone(index)) {
        alone_.erase(index);
        ++deciding_;
        step.decide = index;
        step.mode = EntryGate::Mode::kAlone;
        return step;
      }
      if (!stopping_ && !deferred_.empty()) {
        const auto [first, cost] = *deferred_.begin();
        if (budget_.try_reserve(first, cost)) {
          deferred_.erase(deferred_.begin());
          ++deciding_;
          step.decide = first;
          step.mode = EntryGate::Mode::kReserved;
          return step;
        }
      }
      if (!stopping_ && fresh_room() > 0 && picture_room() > 0) {
        ++deciding_;
        step.decide = next_++;
        step.mode = EntryGate::Mode::kTry;
        return step;
      }
      committer_waiting_ = true;
      ready_.wait(lock);
      committer_waiting_ = false;
    }
  }

  // The results from `first` on, `results` of them, are committed.
  void done(size_t first, const std::vector<EntryResult>& results) {
    std::lock_guard<std::mutex> lock(mutex_);
    committed_ = first + results.size();
    for (size_t k = 0; k < results.size(); ++k) {
      if (holds_picture(results[k])) --holding_;
      if (reserved_.erase(first + k)) budget_.release(first + k);
    }
    budget_.set_first_uncommitted(committed_);
    if (idle_workers_ > 0) room_.notify_all();
  }

  void stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    budget_.stop();
    room_.notify_all();
  }

 private:
  std::optional<EntryResult>& slot(size_t index) {
    return slots_[index % slots_.size()];
  }

  // Returns whether the committer may be waiting for this.
  bool put_locked(Decided& d) {
    --deciding_;
    if (stopping_) {
      if (d.reserved) budget_.release(d.index);
      return false;
    }
    if (d.deferred) {
      // Its request keeps its place in the budget's line.
      deferred_[d.index] = d.cost;
      if (idle_workers_ > 0) room_.notify_one();
      return true;
    }
    if (d.result.error && !d.alone) {
      // Perhaps for want of memory that others in flight took: decided
      // again alone; fresh entries after it wait for that.
      budget_.release(d.index);
      budget_.request_alone(d.index);
      alone_.insert(d.index);
      return true;
    }
    if (d.reserved) {
      budget_.finish(d.index, d.held);
      reserved_.insert(d.index);
    }
    if (holds_picture(d.result) || d.reserved) {
      batch_ = 1;
    } else {
      batch_ = std::min<size_t>(batch_ * 2, kMostInABatch);
    }
    if (holds_picture(d.result)) ++holding_;
    // Nothing after a failing entry is ever committed: stop handing out
    // the entries beyond it.
    if (d.result.error) end_ = std::min(end_, d.index + 1);
    slot(d.index) = std::move(d.result);
    costs_[d.index % costs_.size()] = d.cost;
    return d.index == committed_ || d.reserved;
  }

  size_t fresh_end() const {
    size_t end = std::min(end_, committed_ + slots_.size());
    if (!alone_.empty()) end = std::min(end, *alone_.begin() + 1);
    return end;
  }
  size_t fresh_room() const {
    const size_t end = fresh_end();
    return next_ < end ? end - next_ : 0;
  }
  size_t picture_room() const {
    const size_t taken = deciding_ + holding_;
    return taken < picture_limit_ ? picture_limit_ - taken : 0;
  }
  bool can_take() const {
    if (picture_room() == 0) return false;
    return !deferred_.empty() || fresh_room() > 0;
  }

  static constexpr size_t kMostInABatch = 32;

  std::mutex mutex_;
  std::condition_variable room_;   // workers wait for something to take
  std::condition_variable ready_;  // the committer waits for its entry
                                   // (or for something to decide)
  size_t next_ = 0;                // the next fresh entry
  size_t committed_ = 0;           // entries before this one are done
  size_t end_;                     // no fresh entry from here on is taken
  size_t deciding_ = 0;            // taken, not yet put
  size_t holding_ = 0;             // put with a picture, not yet done
  const size_t picture_limit_;
  size_t batch_ = 1;  // fresh entries a worker takes at once
  int idle_workers_ = 0;
  bool committer_waiting_ = false;
  bool stopping_ = false;
  std::map<size_t, int64_t> deferred_;  // entry -> the cost it waits for
  std::set<size_t> alone_;              // to be decided alone
  std::set<size_t> reserved_;           // hold room until committed
  std::vector<std::optional<EntryResult>> slots_;
  std::vector<int64_t> costs_;  // beside slots_
  MemoryBudget& budget_;
};

Decided decide_gated(const GatedDecideEntry& decide, MemoryBudget& budget,
                     size_t index, EntryGate::Mode mode,
                     std::function<void()> before_wait = nullptr) {
  EntryGate gate(budget, index, mode, std::move(before_wait));
  EntryResult result = decide_safely(decide, index, gate);
  // The encoded bytes wait in the buffer they were coded in, whole: a
  // smaller copy would be memory freed on this thread while the picture
  // waits, which the allocator keeps for this thread where no budget sees
  // it, and a copy for every picture.
  int64_t held = static_cast<int64_t>(result.jpeg.capacity());
  if (result.trace && result.trace->im) {
    held += static_cast<int64_t>(result.trace->im->total() *
                                 result.trace->im->elemSize());
  }
  return Decided{index,           std::move(result), held,
                 gate.reserved(), gate.deferred(),   gate.alone(),
                 gate.cost()};
}

// Joins the workers however the committer leaves, telling them to stop
// first so that none is left waiting for room.
class Workers {
 public:
  Workers(Window& window, int jobs, const GatedDecideEntry& decide,
          MemoryBudget& budget)
      : window_(window) {
    threads_.reserve(static_cast<size_t>(jobs));
    try {
      for (int k = 0; k < jobs; ++k) {
        threads_.emplace_back([&window, &decide, &budget] {
          std::vector<Decided> decided;
          // Results decided before a picture are handed over before its
          // gate may wait, so that the committer does not wait with them.
          const auto hand_over = [&] { window.put(decided); };
          for (;;) {
            const Window::Task task = window.take();
            if (task.first == task.last) return;
            for (size_t i = task.first; i < task.last; ++i) {
              decided.push_back(decide_gated(
                  decide, budget, i, EntryGate::Mode::kWait, hand_over));
            }
            window.put(decided);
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

void run_pass(size_t count, const PassOptions& options,
              const GatedDecideEntry& decide, const CommitEntry& commit) {
  const int jobs = options.jobs;
  AboveBudgetNotice notice(options);
  if (jobs <= 1 || count <= 1) {
    for (size_t i = 0; i < count; ++i) {
      OpenGate gate;
      EntryResult result = decide_safely(decide, i, gate);
      notice.before_commit(gate.cost());
      commit_or_throw(commit, result);
    }
    return;
  }
  MemoryBudget budget(options.memory_budget);
  Window window(count, in_flight_limit(jobs), pictures_in_flight_limit(jobs),
                budget);
  // The calling thread decides entries too whenever its next commit is not
  // ready; more workers than entries would only wait.
  Workers workers(window,
                  static_cast<int>(std::min<size_t>(jobs - 1, count - 1)),
                  decide, budget);
  std::vector<Decided> decided;
  for (size_t i = 0; i < count;) {
    Window::Step step = window.next_step(i);
    if (step.ready.empty()) {
      decided.push_back(decide_gated(decide, budget, step.decide, step.mode));
      window.put(decided);
      continue;
    }
    for (size_t k = 0; k < step.ready.size(); ++k) {
      notice.before_commit(step.costs[k]);
      commit_or_throw(commit, step.ready[k]);
    }
    window.done(i, step.ready);
    i += step.ready.size();
  }
}

void run_pass(size_t count, int jobs, const DecideEntry& decide,
              const CommitEntry& commit) {
  run_pass(
      count, PassOptions{.jobs = jobs},
      [&decide](size_t index, PictureGate&) { return decide(index); }, commit);
}

}  // namespace quillbox
