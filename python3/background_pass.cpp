#include "python3/background_pass.h"

#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "python3/gil.h"

namespace py = pybind11;

namespace quillbox::python3 {
namespace {

// The calls of run() under way, for stop_every_pass().
struct Running {
  std::mutex mutex;
  std::condition_variable ended;
  std::set<BackgroundPass*> passes;  // guarded by mutex
  bool exiting = false;              // guarded by mutex
};

Running& running() {
  static Running running;
  return running;
}

bool exiting() {
  Running& all = running();
  const std::lock_guard<std::mutex> lock(all.mutex);
  return all.exiting;
}

bool on_main_thread() {
  const py::module_ threading = py::module_::import("threading");
  return threading.attr("current_thread")().is(threading.attr("main_thread")());
}

// The pass's thread, asked to stop and waited for however the caller's
// frame is left: also when taking the GIL back ends the calling thread
// (the interpreter finalizing), which unwinds it.
class PassThread {
 public:
  PassThread(std::function<void()> stop, std::function<void()> body)
      : stop_(std::move(stop)), thread_(std::move(body)) {}
  PassThread(const PassThread&) = delete;
  PassThread& operator=(const PassThread&) = delete;
  ~PassThread() {
    if (!thread_.joinable()) return;
    stop_();
    thread_.join();
  }
  void join() { thread_.join(); }

 private:
  std::function<void()> stop_;
  std::thread thread_;
};

}  // namespace

// A call of run() in running(), from its start until it has the GIL back
// for the last time; one that starts after stop_every_pass() is stopped
// at once.
class BackgroundPass::Registered {
 public:
  explicit Registered(BackgroundPass* pass) : pass_(pass) {
    Running& all = running();
    const std::lock_guard<std::mutex> lock(all.mutex);
    all.passes.insert(pass_);
    if (all.exiting) pass_->stop_ = true;
  }
  Registered(const Registered&) = delete;
  Registered& operator=(const Registered&) = delete;
  ~Registered() {
    Running& all = running();
    const std::lock_guard<std::mutex> lock(all.mutex);
    all.passes.erase(pass_);
    all.ended.notify_all();
  }

 private:
  BackgroundPass* const pass_;
};

void BackgroundPass::post(PassEvent event) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return queued_.size() < capacity_ || stop_; });
  if (stop_) return;  // nobody listens any more
  queued_.push_back(std::move(event));
  // Half full: the caller takes the batch now rather than at its time,
  // so that the pass does not wait for room.
  if (queued_.size() * 2 == capacity_) changed_.notify_all();
}

void BackgroundPass::stop_point() const {
  if (stop_ || (cancel_flag_ && cancel_flag_->is_set())) throw PassStopped();
}

void BackgroundPass::ask_to_stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
}

void BackgroundPass::progressed(size_t done, size_t total) {
  if (done == 1) first_commit_ = Clock::now().time_since_epoch().count();
  total_ = total;
  done_ = done;
}

bool BackgroundPass::ends_within(std::chrono::duration<double> time) const {
  const size_t done = done_;
  const size_t total = total_;
  if (done < 2 || done > total) return false;
  // From the first commit: what comes before it (listing the folder,
  // starting the threads) is no part of the pace.
  const std::chrono::duration<double> elapsed =
      Clock::now() - Clock::time_point(Clock::duration(first_commit_));
  return elapsed * (static_cast<double>(total - done) / (done - 1)) <= time;
}

void BackgroundPass::wait_for_batch(Clock::time_point until) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_until(
      lock, until, [&] { return ended_ || queued_.size() * 2 >= capacity_; });
}

void BackgroundPass::take_batch(std::vector<PassEvent>& batch, bool* finished) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    batch.swap(queued_);
    *finished = ended_;
  }
  changed_.notify_all();  // room for the pass
}

void BackgroundPass::stop_every_pass() {
  Running& all = running();
  std::unique_lock<std::mutex> lock(all.mutex);
  all.exiting = true;
  for (BackgroundPass* pass : all.passes) pass->ask_to_stop();
  all.ended.wait(lock, [&] { return all.passes.empty(); });
}

void BackgroundPass::run(
    const std::function<void()>& pass,
    const std::function<void(std::vector<PassEvent>&)>& deliver,
    const PassCancel& cancel, const std::function<void()>& on_cancel) {
  const auto polled_is_set = [&] {
    return !cancel.polled.is_none() &&
           cancel.polled.attr("is_set")().cast<bool>();
  };
  // Set already: the pass does not start.
  if ((cancel.flag && cancel.flag->is_set()) || polled_is_set()) on_cancel();
  cancel_flag_ = cancel.flag;
  // Beside a busy Python thread, taking the GIL back costs a switch
  // interval. So that the caller waits for it while the pass runs rather
  // than after the pass's end, it asks again soon (once the other thread
  // has the GIL) after a time it had to wait, and until it has not had
  // to wait three times in a row (a busy thread that was not running
  // then does not have to wait: the first three are soon after the
  // start); only then every kBatchInterval.
  const std::chrono::duration<double> switch_interval(
      py::module_::import("sys").attr("getswitchinterval")().cast<double>());
  constexpr std::chrono::milliseconds kSoon{2};
  int free_takes = 0;  // in a row
  Clock::time_point next_batch = Clock::now() + kSoon;
  std::exception_ptr python_error;  // the error_already_set that stopped it
  bool cancelled = false;
  // A thread other than the main one, stopped because the interpreter
  // exits, ends its pass and then stays out of Python: an exception
  // raised there now would be printed while the interpreter finalizes,
  // which Python turns into a fatal error when its stderr is buffered.
  const bool parks_at_exit = !on_main_thread();
  std::optional<Registered> registered(std::in_place, this);
  PassThread thread([this] { ask_to_stop(); },
                    [this, &pass] {
                      std::exception_ptr error;
                      try {
                        pass();
                      } catch (...) {
                        error = std::current_exception();
                      }
                      {
                        const std::lock_guard<std::mutex> lock(mutex_);
                        error_ = error;
                        ended_ = true;
                      }
                      changed_.notify_all();
                    });
  const auto hand_over = [&](std::vector<PassEvent>& batch, bool finished) {
    if (python_error || cancelled) {
      batch.clear();  // the caller stopped listening
      return;
    }
    try {
      deliver(batch);
      batch.clear();
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
      if (!finished && polled_is_set()) {
        cancelled = true;
        ask_to_stop();
      }
    } catch (const py::error_already_set&) {
      python_error = std::current_exception();
      ask_to_stop();
    }
  };
  std::vector<PassEvent> batch;
  bool finished = false;
  // The GIL is kept once, for one switch interval at most, when the pass
  // is about to end: taking it back after the end could cost as much.
  bool kept = false;
  while (!finished) {
    PyThreadState* state = PyEval_SaveThread();
    wait_for_batch(next_batch);
    if (interpreter_finalizing() || (parks_at_exit && exiting())) {
      ask_to_stop();
      thread.join();
      registered.reset();
      park();
    }
    const Clock::time_point asked = Clock::now();
    PyEval_RestoreThread(state);
    free_takes = Clock::now() - asked > std::chrono::milliseconds(1)
                     ? 0
                     : free_takes + 1;
    next_batch = free_takes < 3 ? Clock::now() + kSoon : asked + kBatchInterval;
    std::optional<Clock::time_point> keep_until;
    for (;;) {
      take_batch(batch, &finished);
      hand_over(batch, finished);
      if (finished) break;
      if (!keep_until) {
        if (kept || python_error || cancelled ||
            !ends_within(switch_interval)) {
          break;
        }
        kept = true;
        keep_until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        switch_interval);
      }
      if (Clock::now() >= *keep_until) break;
      wait_for_batch(*keep_until);
    }
  }
  // The pass has ended: joining its thread does not wait, and so needs
  // no GIL released (nor taken back, which may end this thread while
  // the interpreter finalizes).
  thread.join();
  if (parks_at_exit && exiting()) {
    PyEval_SaveThread();
    registered.reset();
    park();
  }
  if (python_error) std::rethrow_exception(python_error);
  if (cancelled) on_cancel();
  if (error_) {
    try {
      std::rethrow_exception(error_);
    } catch (const PassStopped&) {
      on_cancel();  // by the cancel's flag, or stop_every_pass()
    }
  }
}

}  // namespace quillbox::python3
