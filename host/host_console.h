// How a hosted run's console lines reach the host's standard output.
#ifndef QUILLBOX_HOST_HOST_CONSOLE_H_
#define QUILLBOX_HOST_HOST_CONSOLE_H_

#include "host/python_host.h"  // before any standard header

#include <string_view>

#include "base/console.h"

namespace quillbox::host {

// The run's console when it runs inside the host: each line and a line
// break go to sys.stdout, looked up anew for every line, as the host's
// print statement writes them: a space first when the stream's soft-space
// flag is set, the flag cleared. Does not flush.
class HostConsole : public Console {
 public:
  // Throws HostErrorPending when there is no sys.stdout (RuntimeError
  // "lost sys.stdout", nothing written), when a write fails (what was
  // written stays), or when a signal handler of the host raised
  // (KeyboardInterrupt) before it.
  void write_line(std::string_view line) override;
};

}  // namespace quillbox::host

#endif  // QUILLBOX_HOST_HOST_CONSOLE_H_
