#include "tests/quillbox_process.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <gtest/gtest.h>
#include <linux/capability.h>

#include "tests/test_dataset.h"

// The child gets the environment as it stands at the fork, so a variable set with setenv just
// before a run reaches the command.
extern char** environ;

namespace quillbox::testing {
namespace {

// Takes CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH out of every capability
// set of this process, the bounding set included so that exec cannot give
// them back to root; true when neither is left. Only system calls, so a
// child may call it between fork and exec.
bool drop_permission_capabilities() {
  constexpr int kCapabilities[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH};
  for (const int capability : kCapabilities) {
    // Without CAP_SETPCAP the set cannot shrink; a process without it is
    // no root that exec would give the capability back to.
    if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0 && errno != EPERM) {
      return false;
    }
  }
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, sets) != 0) return false;
  for (const int capability : kCapabilities) {
    const uint32_t bit = 1u << (capability % 32);
    __user_cap_data_struct& set = sets[capability / 32];
    set.effective &= ~bit;
    set.permitted &= ~bit;
    set.inheritable &= ~bit;
  }
  if (::syscall(SYS_capset, &header, sets) != 0) return false;
  for (const int capability : kCapabilities) {
    if (::geteuid() == 0 &&
        ::prctl(PR_CAPBSET_READ, capability, 0, 0, 0) != 0) {
      return false;
    }
  }
  return true;
}

// Forks and execs quillbox with its standard output on `out_fd` and its
// standard error on the file `err_path`. The child does only
// async-signal-safe work between fork and exec.
pid_t spawn(const std::vector<std::string>& args, const ProcessOptions& options,
            int out_fd, const std::string& err_path) {
  std::vector<std::string> full{options.program.empty() ? QUILLBOX_BINARY
                                                        : options.program};
  full.insert(full.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : full) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int err_fd =
      ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (err_fd < 0 || null_fd < 0) {
    ADD_FAILURE() << "cannot open the child's files";
    return -1;
  }
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (options.cpus > 0) {
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
      ADD_FAILURE() << "cannot read the affinity mask";
    }
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < options.cpus; ++cpu) {
      if (CPU_ISSET(cpu, &allowed)) {
        CPU_SET(cpu, &cpus);
        ++taken;
      }
    }
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(null_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    if (::chdir(options.cwd.c_str()) != 0) ::_exit(127);
    // The command keeps a signal ignored that it finds ignored, as it may
    // be when the tests run in the background; they send it on purpose.
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    // SIGXFSZ too: the command itself must keep it from ending the run.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1,
                              SIGUSR2, SIGALRM, SIGPIPE, SIGXFSZ}) {
      ::sigaction(signal_number, &default_action, nullptr);
    }
    if (options.file_size_limit != 0) {
      const rlimit limit{options.file_size_limit, options.file_size_limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.address_space_limit != 0) {
      const rlimit limit{options.address_space_limit,
                         options.address_space_limit};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    if (options.cpus > 0 && ::sched_setaffinity(0, sizeof cpus, &cpus) != 0) {
      ::_exit(127);
    }
    if (options.permissions_hold && !drop_permission_capabilities()) {
      ::_exit(127);
    }
    ::execve(argv[0], argv.data(), environ);
    ::_exit(127);
  }
  ::close(err_fd);
  ::close(null_fd);
  if (pid < 0) ADD_FAILURE() << "cannot fork";
  return pid;
}

// Reaps `pid` and fills the status fields and peak memory of `result`.
void reap(pid_t pid, ProcessResult& result) {
  int status = 0;
  rusage usage = {};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.max_rss_kib = usage.ru_maxrss;
  result.minor_faults = usage.ru_minflt;
}

std::string err_path_in(const TempDir& dir) { return dir.path() + "/err"; }

}  // namespace

ProcessResult run_quillbox(const std::vector<std::string>& args,
                           const ProcessOptions& options) {
  TempDir capture;
  const std::string out_path = options.stdout_file.empty()
                                   ? capture.path() + "/out"
                                   : options.stdout_file;
  // The test process opens the file, so its own rights and working directory apply, not the
  // child's user or cwd.
  const int out_fd =
      ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ProcessResult result;
  const pid_t pid = spawn(args, options, out_fd, err_path_in(capture));
  ::close(out_fd);
  if (pid < 0) return result;
  reap(pid, result);
  // With a caller's stdout_file, out stays empty.
  if (options.stdout_file.empty()) result.out = read_file(out_path);
  result.err = read_file(err_path_in(capture));
  return result;
}

namespace {
// The folder that holds a background process's standard error.
TempDir& err_folder() {
  // One folder is made on first use and shared by all background processes; the counter in the
  // constructor keeps their files apart.
  static TempDir dir;
  return dir;
}
}  // namespace

QuillboxProcess::QuillboxProcess(const std::vector<std::string>& args,
                                 const ProcessOptions& options) {
  static int count = 0;
  err_path_ = err_folder().path() + "/err-" + std::to_string(count++);
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "cannot make a pipe";
    return;
  }
  if (::fcntl(pipe_fds[1], F_SETPIPE_SZ, 4096) < 0) {
    ADD_FAILURE() << "cannot make the pipe one page";
  }
  if (options.output_held) {
    const int flags = ::fcntl(pipe_fds[1], F_GETFL);
    ::fcntl(pipe_fds[1], F_SETFL, flags | O_NONBLOCK);
    const std::string filler(4096, '\0');
    for (;;) {
      const ssize_t wrote = ::write(pipe_fds[1], filler.data(), filler.size());
      if (wrote <= 0) break;
      filler_ += static_cast<size_t>(wrote);
    }
    ::fcntl(pipe_fds[1], F_SETFL, flags);
  }
  pid_ = spawn(args, options, pipe_fds[1], err_path_);
  ::close(pipe_fds[1]);
  out_fd_ = pipe_fds[0];
}

QuillboxProcess::~QuillboxProcess() {
  // A child that was already reaped must not be signalled, as its pid may belong to another
  // process by then.
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) ::close(out_fd_);
}

bool QuillboxProcess::read_line(std::string& line) {
  for (;;) {
    const size_t end = buffer_.find('\n');
    if (end != std::string::npos) {
      line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return true;
    }
    char chunk[4096];
    const ssize_t got = ::read(out_fd_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    const size_t skipped = std::min(filler_, static_cast<size_t>(got));
    filler_ -= skipped;
    buffer_.append(chunk + skipped, static_cast<size_t>(got) - skipped);
  }
}

void QuillboxProcess::send(int signal) { ::kill(pid_, signal); }

// The pipe is emptied before reaping, since a child blocked on a full pipe would never end.
ProcessResult QuillboxProcess::wait() {
  ProcessResult result;
  std::string line;
  while (read_line(line)) result.out += line + "\n";
  // An unfinished last line is added without a line break, so out matches what was written.
  result.out += buffer_;
  buffer_.clear();
  reap(pid_, result);
  reaped_ = true;
  result.err = read_file(err_path_);
  return result;
}

}  // namespace quillbox::testing
