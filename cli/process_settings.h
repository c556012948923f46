// The process-wide settings the quillbox command runs under.
#ifndef QUILLBOX_CLI_PROCESS_SETTINGS_H_
#define QUILLBOX_CLI_PROCESS_SETTINGS_H_

#include <signal.h>

#include <vector>

namespace quillbox {

// For its lifetime, the process is the command's: the handlers of
// remove_pending_file_on_interrupt() (the pending temporary file removed,
// then the process ended by the signal; SIGXFSZ ignored) and the image
// library's own thread pool kept to one thread, since -j N means N
// threads in all. Destroying it restores the signal dispositions and the
// thread count found on construction, so that a host that runs the
// command in its own process (python3 -m quillbox, or a call of
// _quillbox._main) gets its own back: Ctrl-C after the call is the
// host's again. One at a time per process.
class CommandProcessSettings {
 public:
  CommandProcessSettings();
  ~CommandProcessSettings();
  CommandProcessSettings(const CommandProcessSettings&) = delete;
  CommandProcessSettings& operator=(const CommandProcessSettings&) = delete;

 private:
  struct Saved {
    int signal_number;
    struct sigaction action;
  };
  std::vector<Saved> saved_;
  int image_library_threads_;
};

}  // namespace quillbox

#endif  // QUILLBOX_CLI_PROCESS_SETTINGS_H_
