#include "base/pending_file.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_dataset.h"

namespace quillbox {
namespace {

// Forks a child that installs the handlers and raises `signal_number`;
// returns how the child ended. The child starts from the default action,
// or from ignoring the signal when `ignored`. Everything it does is
// async-signal-safe, since the test process may have threads.
int status_of_child_raising(int signal_number, bool ignored = false) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    struct sigaction start = {};
    start.sa_handler = ignored ? SIG_IGN : SIG_DFL;
    ::sigaction(signal_number, &start, nullptr);
    remove_pending_file_on_interrupt();
    ::raise(signal_number);
    ::_exit(0);  // not reached: the signal ends the child
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST(PendingFile, InterruptRemovesThePendingFileAndEndsBySignal) {
  // Every catchable signal whose default action ends the process.
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2,
                            SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPIPE}) {
    testing::TempDir dir;
    const std::string pending_path = dir.path() + "/.quillbox-1-0.tmp";
    // Written at the same time, by another thread.
    const std::string other_path = dir.path() + "/.quillbox-1-1.tmp";
    const std::string kept_path = dir.path() + "/kept.jpg";
    testing::write_file(pending_path, "half a picture");
    testing::write_file(other_path, "half a thumbnail");
    testing::write_file(kept_path, "a picture");
    { const PendingFile written_before(kept_path); }  // done: no longer pending
    const PendingFile pending(pending_path);
    std::optional<PendingFile> other;
    std::thread([&] { other.emplace(other_path); }).join();

    const int status = status_of_child_raising(signal_number);
    ASSERT_TRUE(WIFSIGNALED(status)) << signal_number;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_FALSE(std::filesystem::exists(pending_path)) << signal_number;
    EXPECT_FALSE(std::filesystem::exists(other_path)) << signal_number;
    EXPECT_EQ(testing::read_file(kept_path), "a picture");
  }
}

TEST(PendingFile, InterruptWithNothingPendingRemovesNothing) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/p.jpg";
  testing::write_file(path, "a picture");
  { const PendingFile finished(path); }
  const int status = status_of_child_raising(SIGTERM);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(testing::read_file(path), "a picture");
}

TEST(PendingFile, SignalIgnoredOnEntryStaysIgnored) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/.quillbox-1-0.tmp";
  testing::write_file(path, "half a picture");
  const PendingFile pending(path);
  const int status = status_of_child_raising(SIGINT, /*ignored=*/true);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(std::filesystem::exists(path));
}

// Beyond the file size limit a write fails with EFBIG, which the writer
// reports, instead of SIGXFSZ ending the process.
TEST(PendingFile, FileSizeLimitFailsTheWriteInsteadOfEndingTheProcess) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    remove_pending_file_on_interrupt();
    const struct rlimit limit = {10, 10};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    char path[] = "/tmp/quillbox-fsize-XXXXXX";
    const int fd = ::mkstemp(path);
    const ssize_t put = ::write(fd, "more than ten bytes", 19);
    const ssize_t more = ::write(fd, "x", 1);
    const int error = errno;
    ::unlink(path);
    ::_exit(put == 10 && more < 0 && error == EFBIG ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quillbox
