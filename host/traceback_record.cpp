#include "host/traceback_record.h"

#include <frameobject.h>

#include "host/py_ref.h"

namespace quillbox::host {
namespace {

// A code object that names `function` at `file`:`line` and runs nothing.
PyRef empty_code(const char* function, const char* file, int line) {
  const PyRef no_code(PyString_FromString(""));
  const PyRef none(PyTuple_New(0));
  const PyRef filename(PyString_FromString(file));
  const PyRef name(PyString_FromString(function));
  if (!no_code || !none || !filename || !name) return PyRef();
  return PyRef(reinterpret_cast<PyObject*>(PyCode_New(
      0, 0, 0, 0, no_code.get(), none.get(), none.get(), none.get(), none.get(),
      none.get(), filename.get(), name.get(), line, no_code.get())));
}

}  // namespace

void add_traceback_record(const char* function, const char* file, int line,
                          PyObject* globals) {
  // The record is made with the error set aside, so that making it
  // neither sees nor replaces that error.
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  const PyRef code = empty_code(function, file, line);
  PyRef frame;
  if (code) {
    frame = PyRef(reinterpret_cast<PyObject*>(PyFrame_New(
        PyThreadState_Get(), reinterpret_cast<PyCodeObject*>(code.get()),
        globals, nullptr)));
  }
  PyErr_Clear();
  PyErr_Restore(type, value, traceback);
  if (!frame) return;
  reinterpret_cast<PyFrameObject*>(frame.get())->f_lineno = line;
  PyTraceBack_Here(reinterpret_cast<PyFrameObject*>(frame.get()));
}

}  // namespace quillbox::host
