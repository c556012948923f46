// C++ work without the GIL on a thread that the interpreter may end: once
// it finalizes, a thread that takes the GIL back is ended there, and
// ended in a destructor (pybind11's gil_scoped_release) that aborts the
// process.
#ifndef QUILLBOX_PYTHON3_GIL_H_
#define QUILLBOX_PYTHON3_GIL_H_

#include <pybind11/pybind11.h>

#include <type_traits>
#include <utility>

namespace quillbox::python3 {

bool interpreter_finalizing();

// Never returns, holding no GIL: for a thread that must not run Python
// again because the interpreter is going.
[[noreturn]] void park();

// Takes the GIL back for `state` (from PyEval_SaveThread), or parks when
// the interpreter is finalizing.
void take_gil_back(PyThreadState* state);

// Runs `work` with the GIL released, which the caller holds, and returns
// what it returns (or throws what it throws) with the GIL held again. A
// thread whose work ends while the interpreter finalizes parks instead.
template <typename Work>
auto without_gil(Work&& work) -> decltype(work()) {
  PyThreadState* state = PyEval_SaveThread();
  try {
    if constexpr (std::is_void_v<decltype(work())>) {
      work();
      take_gil_back(state);
    } else {
      decltype(work()) result = work();
      take_gil_back(state);
      return result;
    }
  } catch (...) {
    take_gil_back(state);
    throw;
  }
}

}  // namespace quillbox::python3

#endif  // QUILLBOX_PYTHON3_GIL_H_
