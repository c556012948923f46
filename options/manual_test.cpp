// The manual page and the bash completion that the build made from the
// option table, as man and bash read them.
#include "options/manual.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "options/option_table.h"

namespace quillbox {
namespace {

// `status` is what pclose returns, a wait status and not a plain exit code: 0 still means success,
// but exit 1 shows as 256 on Linux. It is -1 when the command could not be started.
struct Output {
  int status;
  std::string text;
};

// Runs `command` with /bin/sh: its exit status and stdout.
Output run(const std::string& command) {
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, ""};
  std::string text;
  char buffer[4096];
  // Reads to the end before pclose, since a command that is still writing when the pipe closes
  // could be ended by SIGPIPE.
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    text.append(buffer, got);
  }
  return {::pclose(pipe), text};
}

// The text without man's overstrikes ("b\bb" for bold, "_\bx" for
// underlined).
std::string plain(const std::string& text) {
  // A backspace takes back the character before it, so "b\bb" gives "b" and "_\bx" gives "x".
  std::string out;
  for (const char c : text) {
    if (c == '\b') {
      if (!out.empty()) out.pop_back();
    } else {
      out += c;
    }
  }
  return out;
}

// The text as one line, each run of white space one space.
std::string one_line(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const bool space = c == ' ' || c == '\t' || c == '\n';
    if (!space) {
      // White space at the start is dropped, and a run at the end leaves one space.
      out += c;
    } else if (!out.empty() && out.back() != ' ') {
      out += ' ';
    }
  }
  return out;
}

// Compares the page as rendered with the raw strings of the table, so an escape that man does not
// turn back into the plain character makes a search fail.
TEST(ManualPage, ManRendersEverySectionAndEveryOptionWithoutAWarning) {
  if (run("command -v man >/dev/null").status != 0) {
    GTEST_SKIP() << "man is not installed";
  }
  // Standard error is merged into the text because the search for "warning" below has to see it.
  const Output rendered = run(std::string("MANWIDTH=200 man --warnings -l '") +
                              QUILLBOX_MANUAL_PAGE + "' 2>&1");
  ASSERT_EQ(rendered.status, 0) << rendered.text;
  const std::string text = plain(rendered.text);
  EXPECT_EQ(text.find("warning"), std::string::npos) << text;
  // Headings are looked for with a newline on both sides, which needs the text before its lines
  // are joined.
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS",
                              "EXIT STATUS", "FILES", "EXAMPLES"}) {
    EXPECT_NE(text.find(std::string("\n") + section + "\n"), std::string::npos)
        << section;
  }
  // man may wrap between a name and its value or within a default, so these searches use the
  // joined text.
  const std::string line = one_line(text);
  for (const OptionSpec& option : option_table()) {
    std::string names = long_form(option);
    if (option.value_name) names += std::string(" ") + option.value_name;
    EXPECT_NE(line.find(names), std::string::npos) << names << "\n" << text;
    if (option.default_text) {
      EXPECT_NE(line.find(std::string("Default: ") + option.default_text),
                std::string::npos)
          << option.long_name;
    }
  }
}

// Gives each test a small dataset in a folder of its own and runs the built completion script
// there under a real bash.
class Completion : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, as mkdtemp writes the chosen name over the X's.
    char pattern[] = "/tmp/quillbox-completion-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::filesystem::create_directories(dir_ / "voc/ImageSets/Main");
    std::filesystem::create_directories(dir_ / "voc/JPEGImages");
    // "vfile" shares its first letter with the folder voc, so completing "v" shows whether files
    // are offered or folders alone.
    for (const char* name : {"voc/ImageSets/Main/train.txt",
                             "voc/ImageSets/Main/val.txt", "vfile"}) {
      std::ofstream(dir_ / name) << "a\n";
    }
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // COMPREPLY, sorted, after _quillbox completes words[cword].
  std::vector<std::string> complete(const std::vector<std::string>& words,
                                    size_t cword) {
    // The words are put in single quotes in the script, so none of them may contain one.
    std::ostringstream script;
    script << "source '" << QUILLBOX_COMPLETION << "'\nCOMP_WORDS=(";
    for (const std::string& word : words) script << " '" << word << "'";
    script << ")\nCOMP_CWORD=" << cword
           << "\n_quillbox\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
    // The temporary stream closes at the end of the statement, which flushes the script before
    // bash reads it. The script lies in the folder completed in, hence "complete.sh" among the
    // expected files.
    std::ofstream(dir_ / "complete.sh") << script.str();
    const Output output =
        run("cd '" + dir_.string() + "' && bash complete.sh 2>&1");
    EXPECT_EQ(output.status, 0) << output.text;
    std::vector<std::string> replies;
    std::istringstream lines(output.text);
    for (std::string line; std::getline(lines, line);) {
      // With an empty COMPREPLY printf still prints one blank line, which must not count as a
      // reply.
      if (!line.empty()) replies.push_back(line);
    }
    std::sort(replies.begin(), replies.end());
    return replies;
  }

  std::filesystem::path dir_;
};

// Each row gives the words, the index of the one completed and the sorted replies. In the row with
// "-j" the cursor is at "v", index 4: the 4 is skipped as a value, voc is found to the right, and
// its sets starting with v leave "val".
TEST_F(Completion, CompletesOptionsValuesDatasetsAndImageSets) {
  using Words = std::vector<std::string>;
  struct Case {
    Words words;
    size_t cword;
    Words replies;
  } const kCases[] = {
      {{"quillbox", "--im"}, 1, {"--image-set"}},
      {{"quillbox", "--no"}, 1, {"--no-progress"}},
      {{"quillbox", "--colors", "a"}, 2, {"auto"}},
      {{"quillbox", "--colors", ""},
       2,
       {"auto", "complete.sh", "vfile", "voc"}},
      {{"quillbox", "--colors", "=", ""},
       3,
       {"auto", "complete.sh", "vfile", "voc"}},
      {{"quillbox", "--report", "vf"}, 2, {"vfile"}},
      {{"quillbox", "--image-set", "", "voc"}, 2, {"train", "val"}},
      {{"quillbox", "-j", "4", "--image-set", "v", "voc", "dog"}, 4, {"val"}},
      {{"quillbox", "--image-set=", "voc"}, 1, {}},
      {{"quillbox", "-j", ""}, 2, {}},
      {{"quillbox", "--check", "v"}, 2, {"voc"}},
      {{"quillbox", "voc", "-"}, 2, {}},
      {{"quillbox", "--", "-"}, 2, {}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(complete(c.words, c.cword), c.replies) << c.words[c.cword];
  }
}

}  // namespace
}  // namespace quillbox
