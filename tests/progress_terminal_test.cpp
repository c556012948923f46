// The progress display as a user meets it: on a terminal's stderr while
// the lines go to a file, and nowhere else unless asked for.
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "tests/quillbox_process.h"
#include "tests/test_dataset.h"

namespace quillbox {
namespace {

// What one run left: `exit_status` keeps its -1 when the fork failed or a signal ended the child,
// so a comparison with 0 fails in both cases.
struct TerminalRun {
  int exit_status = -1;
  std::string terminal;  // all the terminal received
};

// Runs quillbox with stderr, and stdout unless `stdout_file` is given, on
// a pseudo-terminal.
TerminalRun run_on_terminal(const std::vector<std::string>& args,
                            const std::string& stdout_file = "") {
  // execv() wants pointers to non-const characters. They point into `args`, which must stay
  // unchanged until the child has called it, and the list must end with a null pointer.
  std::vector<char*> argv{const_cast<char*>(QUILLBOX_BINARY)};
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  winsize size{};
  // A fixed window size, so that the result does not depend on the terminal the tests are started
  // from.
  size.ws_col = 200;
  size.ws_row = 24;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  // In the child, forkpty() has already put stdin, stdout and stderr on the new terminal. Failures
  // leave through _exit(), which neither runs the parent's exit handlers nor flushes its copied
  // buffers; 126 or 127 then appears as the exit status.
  if (pid == 0) {
    if (!stdout_file.empty()) {
      const int out =
          ::open(stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) ::_exit(126);
    }
    const int in = ::open("/dev/null", O_RDONLY);
    if (in < 0 || ::dup2(in, STDIN_FILENO) < 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  TerminalRun run;
  if (pid < 0) {
    ADD_FAILURE() << "forkpty: " << std::strerror(errno);
    return run;
  }
  char buffer[4096];
  // Read to the end before waitpid(): a child whose output fills the terminal's buffer blocks
  // until someone reads, so waiting first could hang both.
  for (;;) {
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got > 0) {
      run.terminal.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;  // EIO once the child and its terminal are gone
    }
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  return run;
}

class ProgressOnTerminal : public ::testing::Test {
 protected:
  ProgressOnTerminal() {
    for (const char* name : {"a", "b", "c"}) {
      dataset_.add_picture(name);
      dataset_.add_annotation(name, {{"dog", 10, 20, 100, 120}});
    }
    // Still written to the output folder, so the progress counts 4 pictures while the total of
    // draw files is 3.
    dataset_.add_picture("d");  // missing xml
  }
  testing::TestDataset dataset_;
  const testing::TempDir out_dir_;
  // Initialized from `out_dir_`, so it must stay declared after it.
  const std::string out_ = out_dir_.path() + "/out.txt";
};

TEST_F(ProgressOnTerminal, ShownWhileStdoutGoesToAFileAndErasedAtTheEnd) {
  const testing::ProcessResult plain = testing::run_quillbox({dataset_.root()});
  ASSERT_EQ(plain.exit_status, 0);
  ASSERT_EQ(plain.err, "");  // stderr a file: no progress

  const TerminalRun run = run_on_terminal({"-j", "2", dataset_.root()}, out_);
  EXPECT_EQ(run.exit_status, 0);
  // rfind() from position 0 matches at the very start only: the first thing on the terminal is the
  // display after one of the four entries.
  EXPECT_EQ(run.terminal.rfind("\r1/4 entries, 1 pictures written, ", 0), 0u)
      << run.terminal;
  // Back to the first column, then erase to the end of the line.
  const std::string erase = "\r\x1b[K";
  ASSERT_GE(run.terminal.size(), erase.size());
  EXPECT_EQ(run.terminal.substr(run.terminal.size() - erase.size()), erase);
  EXPECT_EQ(run.terminal.find('\n'), std::string::npos);
  EXPECT_EQ(testing::read_file(out_), plain.out);
}

TEST_F(ProgressOnTerminal, AbsentWhenStdoutIsTheTerminalOrWhenTurnedOff) {
  const TerminalRun both = run_on_terminal({dataset_.root()});
  EXPECT_EQ(both.exit_status, 0);
  EXPECT_EQ(both.terminal.find("entries"), std::string::npos) << both.terminal;
  EXPECT_NE(both.terminal.find("total draw files: 3"), std::string::npos);

  const TerminalRun off =
      run_on_terminal({"--no-progress", dataset_.root()}, out_);
  EXPECT_EQ(off.exit_status, 0);
  EXPECT_EQ(off.terminal, "");
}

TEST_F(ProgressOnTerminal, ForcedIntoALogFile) {
  const testing::ProcessResult r =
      testing::run_quillbox({"--progress", dataset_.root()});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_NE(r.out.find("total draw files: 3\n"), std::string::npos);
  // Far shorter than ten seconds: only the last line.
  EXPECT_EQ(
      r.err.rfind("quillbox: progress: 4/4 entries, 4 pictures written, ", 0),
      0u)
      << r.err;
  // The expected ending is 12 characters long, newline included.
  EXPECT_EQ(r.err.substr(r.err.size() - 12), ", 0:00 left\n");
  // The first newline is also the last byte, so the log holds exactly one line.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1);
}

TEST(TerminalLines, ControlCharactersInNamesAreShownEscaped) {
  testing::TestDataset dataset;
  dataset.add_picture("e\r\x1b[2Jf");
  const TerminalRun run = run_on_terminal({"--no-progress", dataset.root()});
  EXPECT_EQ(run.exit_status, 0);
  // The doubled backslashes look for the visible text \r and \x1b, not for the control characters
  // themselves.
  EXPECT_NE(run.terminal.find("e\\r\\x1b[2Jf"), std::string::npos)
      << run.terminal;
  EXPECT_EQ(run.terminal.find("\x1b[2J"), std::string::npos);
  // Into a pipe, the line keeps the name's bytes.
  const testing::ProcessResult piped =
      testing::run_quillbox({"--no-progress", dataset.root()});
  EXPECT_NE(piped.out.find("e\r\x1b[2Jf"), std::string::npos);
}

}  // namespace
}  // namespace quillbox
