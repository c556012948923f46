/*
 * Lets a long pass be interrupted by taking the GIL now and then to run pending signal handlers.
 */
#include <pybind11/pybind11.h>

#include "python3/signal_watch.h"

namespace py = pybind11;

namespace quillbox::python3 {

void SignalWatch::between_entries() {
  const auto now = std::chrono::steady_clock::now();
  if (now - last_ < kInterval) return;
  // Set before the wait for the GIL, so that wait counts towards the next interval.
  last_ = now;
  py::gil_scoped_acquire locked;
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
}

}  // namespace quillbox::python3
