// Runs the per-entry work of a pass on worker threads ahead of a single
// committer, so that the pass uses every core while its console lines and
// files come out exactly as one thread would produce them, and its
// pictures in flight stay within a memory budget.
#ifndef QUILLBOX_RUN_PARALLEL_PASS_H_
#define QUILLBOX_RUN_PARALLEL_PASS_H_

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "picture/decode_buffer.h"
#include "picture/encoded_bytes.h"
#include "run/memory_budget.h"
#include "run/picture_gate.h"

namespace quillbox {

// What run_pass needs to know of a result beyond the result itself;
// specialise it for a result that can carry the error that ends the run
// (EntryResult, run/entry.h) or that holds memory until its commit.
template <typename Result>
struct PassResult {
  // The error that ends the run at this entry, after its commit.
  static std::exception_ptr error(const Result&) { return nullptr; }
  // The entry holds a picture (or its encoded bytes) until its commit.
  static bool holds_picture(const Result&) { return false; }
  // Bytes that wait with the result for its commit.
  static int64_t held_bytes(const Result&) { return 0; }
};

// Decides one entry; called concurrently from worker threads, so it must
// have no side effects. What it throws ends the run at that entry, in its
// place in listing order. Before it decodes a picture it calls
// gate.before_decode(), which may wait for room in the memory budget.
template <typename Result>
using GatedDecide = std::function<Result(size_t index, PictureGate& gate)>;
// Prints, writes and counts one result; called on the calling thread only.
template <typename Result>
using Commit = std::function<void(const Result& result)>;

struct PassOptions {
  int jobs = 1;
  // Bytes that the pictures in flight may take at once: each from before
  // its decode (the cost its gate is given) to the commit of its encoded
  // bytes. A picture costlier than this is decoded beside no other.
  int64_t memory_budget = std::numeric_limits<int64_t>::max();
  // Called once, on the calling thread just before the commit of the
  // first entry in listing order whose picture costs more than the whole
  // memory_budget, with that cost: the same call for every `jobs`.
  std::function<void(int64_t cost)> on_picture_above_budget = nullptr;
};

// The most entries run_pass holds at once for `jobs` jobs, counting from
// the start of an entry's decide to the end of its commit.
size_t in_flight_limit(int jobs);
// The most of those that are being decided or hold an encoded picture
// (PassResult::holds_picture): the entries that may cost memory.
size_t pictures_in_flight_limit(int jobs);

// The bytes each of `jobs` deciding threads keeps of its last decoded
// picture for its next (DecodeBufferScope); the budget counts them as
// held for the whole pass.
int64_t decode_buffer_share(int64_t memory_budget, int jobs);

// Calls decide(i, gate) for i in [0, count) and commit() with each result
// in increasing i, commit always on the calling thread. With jobs <= 1
// everything runs on the calling thread, one entry after the other, and
// the gate never waits (one picture is in flight at a time); otherwise jobs - 1
// worker threads, and the calling thread whenever its next commit is not ready,
// decide entries ahead of the commits, never more than in_flight_limit(jobs) at
// once, never more than pictures_in_flight_limit(jobs) of those costing memory,
// and their pictures within the memory budget, whatever `count` is. An entry
// whose decide fails while others may be in flight (for want of memory, say) is
// decided again alone, once every entry before it is committed and no other
// picture is being decoded; only that result counts, so the results are those
// of one job, failures included. A result that carries an error is the last one
// committed: once commit has seen it (commit is expected to rethrow it;
// run_pass does if commit does not) or once commit throws, no later entry is
// committed, the workers take no new entry, and run_pass joins them and
// rethrows.
// A decide that throws ends the run at its entry as a result carrying an
// error does, without a commit of that entry.
template <typename Result>
void run_pass(size_t count, const PassOptions& options,
              const GatedDecide<Result>& decide, const Commit<Result>& commit);
// The same for a decide that decodes nothing the budget should count.
template <typename Result>
void run_pass(size_t count, int jobs,
              const std::function<Result(size_t index)>& decide,
              const Commit<Result>& commit);

// Implementation details follow.

namespace pass_detail {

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

// What deciding an entry gave: its result, or what the decide threw.
template <typename Result>
struct Outcome {
  Result result{};
  std::exception_ptr thrown;

  // The run ends at this entry.
  std::exception_ptr error() const {
    return thrown ? thrown : PassResult<Result>::error(result);
  }
  bool holds_picture() const {
    return !thrown && PassResult<Result>::holds_picture(result);
  }
};

template <typename Result>
Outcome<Result> decide_safely(const GatedDecide<Result>& decide, size_t index,
                              PictureGate& gate) {
  try {
    return {decide(index, gate), nullptr};
  } catch (...) {
    return {Result{}, std::current_exception()};
  }
}

// Commits what deciding gave, or rethrows what it threw.
template <typename Result>
void commit_or_throw(const Commit<Result>& commit,
                     const Outcome<Result>& outcome) {
  if (outcome.thrown) std::rethrow_exception(outcome.thrown);
  commit(outcome.result);
  if (const std::exception_ptr error = outcome.error()) {
    std::rethrow_exception(error);
  }
}

// An entry decided, as the deciding thread hands it over.
template <typename Result>
struct Decided {
  size_t index;
  Outcome<Result> result;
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
template <typename Result>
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

  void put(std::vector<Decided<Result>>& decided) {
    std::lock_guard<std::mutex> lock(mutex_);
    bool wake_committer = false;
    for (Decided<Result>& d : decided) wake_committer |= put_locked(d);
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
    std::vector<Outcome<Result>> ready;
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
          if (step.ready.back().error()) break;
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

  // The results from `first` on, `count` of them, `pictures` of which held
  // a picture, are committed and freed.
  void done(size_t first, size_t count, size_t pictures) {
    std::lock_guard<std::mutex> lock(mutex_);
    committed_ = first + count;
    holding_ -= pictures;
    for (size_t k = 0; k < count; ++k) {
      if (reserved_.erase(first + k)) budget_.release(first + k);
    }
    budget_.set_first_uncommitted(committed_);
    if (idle_workers_ > 0) room_.notify_all();
  }

  // Workers wait here until every one has been started: a pass whose
  // threads cannot all be started (too little address space for their
  // stacks, say) then ends before any has worked or taken memory of its
  // own, which could fail in ways that end the process. False when the
  // pass is stopping.
  bool wait_for_start() {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] { return started_ || stopping_; });
    return !stopping_;
  }
  void start() {
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = true;
    room_.notify_all();
  }

  void stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    budget_.stop();
    room_.notify_all();
  }

 private:
  std::optional<Outcome<Result>>& slot(size_t index) {
    return slots_[index % slots_.size()];
  }

  // Returns whether the committer may be waiting for this.
  bool put_locked(Decided<Result>& d) {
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
    if (d.result.error() && !d.alone) {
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
    if (d.result.holds_picture() || d.reserved) {
      batch_ = 1;
    } else {
      batch_ = std::min<size_t>(batch_ * 2, kMostInABatch);
    }
    if (d.result.holds_picture()) ++holding_;
    // Nothing after a failing entry is ever committed: stop handing out
    // the entries beyond it.
    if (d.result.error()) end_ = std::min(end_, d.index + 1);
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
  bool started_ = false;
  bool stopping_ = false;
  std::map<size_t, int64_t> deferred_;  // entry -> the cost it waits for
  std::set<size_t> alone_;              // to be decided alone
  std::set<size_t> reserved_;           // hold room until committed
  std::vector<std::optional<Outcome<Result>>> slots_;
  std::vector<int64_t> costs_;  // beside slots_
  MemoryBudget& budget_;
};

template <typename Result>
Decided<Result> decide_gated(const GatedDecide<Result>& decide,
                             MemoryBudget& budget, size_t index,
                             EntryGate::Mode mode,
                             std::function<void()> before_wait = nullptr) {
  EntryGate gate(budget, index, mode, std::move(before_wait));
  Outcome<Result> result = decide_safely(decide, index, gate);
  const int64_t held =
      result.thrown ? 0 : PassResult<Result>::held_bytes(result.result);
  return Decided<Result>{index,           std::move(result), held,
                         gate.reserved(), gate.deferred(),   gate.alone(),
                         gate.cost()};
}

// Joins the workers however the committer leaves, telling them to stop
// first so that none is left waiting for room.
template <typename Result>
class Workers {
 public:
  Workers(Window<Result>& window, int jobs, const GatedDecide<Result>& decide,
          MemoryBudget& budget, int64_t buffer_bytes)
      : window_(window) {
    threads_.reserve(static_cast<size_t>(jobs));
    try {
      for (int k = 0; k < jobs; ++k) {
        threads_.emplace_back([&window, &decide, &budget, buffer_bytes] {
          if (!window.wait_for_start()) return;
          const DecodeBufferScope buffer(buffer_bytes);
          std::vector<Decided<Result>> decided;
          // Results decided before a picture are handed over before its
          // gate may wait, so that the committer does not wait with them.
          const auto hand_over = [&] { window.put(decided); };
          for (;;) {
            const typename Window<Result>::Task task = window.take();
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
    window.start();
  }
  ~Workers() { join(); }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

 private:
  void join() {
    window_.stop();
    for (std::thread& thread : threads_) thread.join();
  }

  Window<Result>& window_;
  std::vector<std::thread> threads_;
};

}  // namespace pass_detail

template <typename Result>
void run_pass(size_t count, const PassOptions& options,
              const GatedDecide<Result>& decide, const Commit<Result>& commit) {
  using namespace pass_detail;
  const int jobs = options.jobs;
  AboveBudgetNotice notice(options);
  const int64_t buffer_bytes = decode_buffer_share(options.memory_budget, jobs);
  const DecodeBufferScope buffer(buffer_bytes);
  // An encoder's output is a quarter of its picture (encode_jpeg_turbo).
  const int64_t kept_encoded = jobs * buffer_bytes / 4;
  const KeptEncodedBytes kept(kept_encoded);
  if (jobs <= 1 || count <= 1) {
    for (size_t i = 0; i < count; ++i) {
      OpenGate gate;
      const Outcome<Result> result = decide_safely(decide, i, gate);
      notice.before_commit(gate.cost());
      commit_or_throw(commit, result);
    }
    return;
  }
  // Each thread's decode buffer, and the encoded bytes' blocks kept, are
  // held whatever the pictures in flight.
  MemoryBudget budget(options.memory_budget - jobs * buffer_bytes -
                      kept_encoded);
  Window<Result> window(count, in_flight_limit(jobs),
                        pictures_in_flight_limit(jobs), budget);
  // The calling thread decides entries too whenever its next commit is not
  // ready; more workers than entries would only wait.
  Workers<Result> workers(
      window, static_cast<int>(std::min<size_t>(jobs - 1, count - 1)), decide,
      budget, buffer_bytes);
  std::vector<Decided<Result>> decided;
  for (size_t i = 0; i < count;) {
    typename Window<Result>::Step step = window.next_step(i);
    if (step.ready.empty()) {
      decided.push_back(decide_gated(decide, budget, step.decide, step.mode));
      window.put(decided);
      continue;
    }
    for (size_t k = 0; k < step.ready.size(); ++k) {
      notice.before_commit(step.costs[k]);
      commit_or_throw(commit, step.ready[k]);
    }
    // Freed before their room in the budget goes to the next pictures.
    const size_t committed = step.ready.size();
    size_t pictures = 0;
    for (const Outcome<Result>& r : step.ready) pictures += r.holds_picture();
    step.ready.clear();
    window.done(i, committed, pictures);
    i += committed;
  }
}

template <typename Result>
void run_pass(size_t count, int jobs,
              const std::function<Result(size_t index)>& decide,
              const Commit<Result>& commit) {
  run_pass<Result>(
      count, PassOptions{.jobs = jobs},
      [&decide](size_t index, PictureGate&) { return decide(index); }, commit);
}

}  // namespace quillbox

#endif  // QUILLBOX_RUN_PARALLEL_PASS_H_
