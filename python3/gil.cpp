/*
 * Keeps a thread that worked without the GIL from asking for it once the interpreter finalizes:
 * take_gil_back() then parks the thread for good.
 */
#include "python3/gil.h"

#include <chrono>
#include <thread>

namespace quillbox::python3 {

bool interpreter_finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
  return Py_IsFinalizing() != 0;
#else
  return _Py_IsFinalizing() != 0;
#endif
}

void park() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void take_gil_back(PyThreadState* state) {
  if (interpreter_finalizing()) park();
  PyEval_RestoreThread(state);
}

}  // namespace quillbox::python3
