// Noticing, from a pass that runs with the GIL released, that a Python
// signal handler wants to stop it (Ctrl-C's KeyboardInterrupt).
#ifndef QUILLBOX_PYTHON3_SIGNAL_WATCH_H_
#define QUILLBOX_PYTHON3_SIGNAL_WATCH_H_

#include <chrono>

namespace quillbox::python3 {

// Looked at between two entries of a pass, on the thread that called the
// pass, which must not hold the GIL. Taking the GIL can wait for another
// Python thread's switch interval (5 ms), so the watch takes it at most
// every kInterval.
class SignalWatch {
 public:
  static constexpr std::chrono::milliseconds kInterval{50};

  // Runs the pending Python signal handlers, at most every kInterval;
  // throws pybind11::error_already_set with the exception one raises.
  void between_entries();

 private:
  std::chrono::steady_clock::time_point last_ =
      std::chrono::steady_clock::now();
};

}  // namespace quillbox::python3

#endif  // QUILLBOX_PYTHON3_SIGNAL_WATCH_H_
