#include "host/host_console.h"

#include "host/host_error_pending.h"
#include "host/py_ref.h"

namespace quillbox::host {
namespace {

// Writes the plain text form of `value` and a line break to sys.stdout.
// Returns false with the host's error pending.
bool write_console_line(PyObject* value) {
  PyObject* const found = PySys_GetObject(const_cast<char*>("stdout"));
  if (found == nullptr) {
    PyErr_SetString(PyExc_RuntimeError, "lost sys.stdout");
    return false;
  }
  // Writing may run the stream's own code, which may replace sys.stdout.
  const PyRef stream = PyRef::borrowed(found);
  if (PyFile_SoftSpace(stream.get(), 0) &&
      PyFile_WriteString(" ", stream.get()) < 0) {
    return false;
  }
  return PyFile_WriteObject(value, stream.get(), Py_PRINT_RAW) == 0 &&
         PyFile_WriteString("\n", stream.get()) == 0;
}

}  // namespace

void HostConsole::write_line(std::string_view line) {
  // The host runs its signal handlers only between its own steps: checking
  // here lets Ctrl-C (KeyboardInterrupt) end a long run at its next line.
  if (PyErr_CheckSignals() < 0) throw HostErrorPending();
  const PyRef text =
      checked(PyString_FromStringAndSize(line.data(), line.size()));
  if (!write_console_line(text.get())) throw HostErrorPending();
}

}  // namespace quillbox::host
