// Runs the built quillbox command as a child process for end-to-end
// tests: its exit status or ending signal, standard output and error, and
// its peak memory; or, started in the background, its output line by line
// so a test can act in the middle of a run.
#ifndef QUILLBOX_TESTS_QUILLBOX_PROCESS_H_
#define QUILLBOX_TESTS_QUILLBOX_PROCESS_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quillbox::testing {

// The command runs under a sanitizer, whose shadow memory takes terabytes
// of address space and whose bookkeeping adds to every allocation.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized =
    __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

struct ProcessResult {
  int exit_status = -1;  // -1 when ended by a signal
  int signal = 0;        // the ending signal, 0 when it exited
  std::string out;
  std::string err;
  int64_t max_rss_kib = 0;   // peak resident memory
  int64_t minor_faults = 0;  // pages it touched that were not its own yet
};

struct ProcessOptions {
  std::string cwd = "/";
  // RLIMIT_FSIZE for the child, which starts with SIGXFSZ at its default
  // action, as from a shell; 0 for no limit.
  uint64_t file_size_limit = 0;
  // RLIMIT_AS for the child; 0 for no limit.
  uint64_t address_space_limit = 0;
  // When above 0, the child may run only on the first `cpus` CPUs that the
  // test may run on, as under taskset.
  int cpus = 0;
  // When set, run_quillbox sends the child's standard output to this file
  // (/dev/full, say) instead of capturing it.
  std::string stdout_file = {};
  // When set, the child runs without the capabilities that let a process
  // pass over file permissions (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH),
  // so that they hold for it when the tests run as root too; it stays the
  // same user, and so reaches whatever the tests reach.
  bool permissions_hold = false;
  // When set, this program runs instead of quillbox (a benchmark's floor).
  std::string program = {};
  // QuillboxProcess only: the pipe of standard output starts full, so
  // that the child's first write to it waits until the test reads
  // (read_line passes over what filled it).
  bool output_held = false;
};

// Runs quillbox with `args` (after the program name) to its end; standard
// input is /dev/null.
ProcessResult run_quillbox(const std::vector<std::string>& args,
                           const ProcessOptions& options = {});

// quillbox running in the background with its standard output on a pipe
// that holds one page (4096 bytes): the child gets no further ahead of
// read_line than that, so a test that stops reading holds the run there.
class QuillboxProcess {
 public:
  QuillboxProcess(const std::vector<std::string>& args,
                  const ProcessOptions& options = {});
  ~QuillboxProcess();  // kills and reaps the child if still running
  QuillboxProcess(const QuillboxProcess&) = delete;
  QuillboxProcess& operator=(const QuillboxProcess&) = delete;

  // The next line of standard output without its line break; false at
  // the end of the output.
  bool read_line(std::string& line);
  void send(int signal);
  pid_t pid() const { return pid_; }
  // Waits for the end; `out` holds what read_line has not taken.
  ProcessResult wait();

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string err_path_;
  std::string buffer_;
  size_t filler_ = 0;  // bytes of output_held not yet passed over
  bool reaped_ = false;
};

}  // namespace quillbox::testing

#endif  // QUILLBOX_TESTS_QUILLBOX_PROCESS_H_
