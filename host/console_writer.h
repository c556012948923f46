// How a hosted run's console lines reach the host's standard output.
#ifndef QUILLBOX_HOST_CONSOLE_WRITER_H_
#define QUILLBOX_HOST_CONSOLE_WRITER_H_

#include "host/python_host.h"  // before any standard header

#include <string_view>

#include "run/console.h"

namespace quillbox::host {

// Writes the plain text form of `value` and a line break to sys.stdout,
// looked up anew for every line, as the host's print statement does: a
// space first when the stream's soft-space flag is set, the flag cleared.
// Does not flush. Returns false with the host's error pending when there
// is no sys.stdout (RuntimeError "lost sys.stdout", nothing written) or a
// write fails (what was written stays).
bool write_console_line(PyObject* value);

// The run's console when it runs inside the host: every line goes through
// write_console_line.
class HostConsole : public Console {
 public:
  // Throws HostErrorPending when the line cannot be written, or when a
  // signal handler of the host raised (KeyboardInterrupt) before it.
  void write_line(std::string_view line) override;
};

}  // namespace quillbox::host

#endif  // QUILLBOX_HOST_CONSOLE_WRITER_H_
