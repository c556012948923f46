/*
 * Runs the quillbox-merge command: it handles help and version, picks the kind of merge from the
 * first word, reads the files into memory in the order given, merges them and writes the result to
 * stdout. Output begins only after the merge has succeeded, so a refused set of files leaves
 * stdout empty. Errors go to stderr, and the return value is the exit status.
 */
#include "merge/merge_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "merge/line_merge.h"
#include "merge/report_merge.h"

namespace quillbox {
namespace {

enum ExitStatus {
  kExitSuccess = 0,
  kExitFailed = 1,  // the files are no whole run, or cannot be read
  kExitUsage = 2,
};

constexpr char kUsage[] =
    "usage: quillbox-merge lines FILE...\n"
    "       quillbox-merge reports FILE...\n"
    "\n"
    "Writes on stdout what one whole run would have given, from the outputs\n"
    "of its shards (quillbox --shard K/N, K = 1..N):\n"
    "  lines    each FILE a shard's standard output, run with --shard-trailer\n"
    "  reports  each FILE a shard's --report FILE\n"
    "Fails (exit status 1, naming the files) when a shard is missing, given\n"
    "twice, incomplete, or of another N, dataset or option set.\n"
    "\n"
    "  -h, --help  show this help and exit\n"
    "  --version   print the version and exit\n";

// Returns the usage status so that a caller can report and leave in one statement.
int usage_error(const std::string& message) {
  std::fprintf(stderr,
               "quillbox-merge: error: %s\ntry 'quillbox-merge --help'\n",
               message.c_str());
  return kExitUsage;
}

// Appends the file's bytes to text, unchanged because of the binary mode. On false, errno tells
// the reason and text may hold a part of the file.
bool read_file(const char* path, std::string& text) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  char buffer[1 << 16];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    text.append(buffer, got);
  }
  // fread returns 0 both at the end and on an error; ferror tells them apart.
  const bool failed = std::ferror(file) != 0;
  // Kept across fclose, which may change errno before the caller turns it into a message.
  const int error = errno;
  std::fclose(file);
  errno = error;
  return !failed;
}

}  // namespace

int run_merge(int argc, char** argv) {
  // Requires argc to be at least 1, as the program's name is skipped.
  std::vector<std::string_view> words(argv + 1, argv + argc);
  if (!words.empty() && (words[0] == "-h" || words[0] == "--help")) {
    std::fputs(kUsage, stdout);
    // stdout may be buffered, so a failed write can first show at the flush.
    return std::fflush(stdout) == 0 ? kExitSuccess : kExitFailed;
  }
  if (!words.empty() && words[0] == "--version") {
    std::printf("quillbox-merge %s\n", QUILLBOX_VERSION);
    return std::fflush(stdout) == 0 ? kExitSuccess : kExitFailed;
  }
  if (words.empty()) return usage_error("missing what to merge");
  const std::string_view mode = words[0];
  if (mode != "lines" && mode != "reports") {
    return usage_error(std::string("unknown merge '") + std::string(mode) +
                       "': 'lines' or 'reports'");
  }
  size_t first = 1;
  // One "--" right after the mode is skipped; a later one is taken as a file name.
  if (first < words.size() && words[first] == "--") ++first;
  if (first == words.size()) return usage_error("no FILE to merge");

  std::vector<ShardFile> files;
  for (size_t k = first; k < words.size(); ++k) {
    ShardFile file{std::string(words[k]), {}};
    if (!read_file(file.path.c_str(), file.text)) {
      std::fprintf(stderr, "quillbox-merge: error: %s: cannot read: %s\n",
                   file.path.c_str(), std::strerror(errno));
      // The first file that cannot be read ends the run before anything is merged.
      return kExitFailed;
    }
    files.push_back(std::move(file));
  }
  std::string merged;
  try {
    merged = mode == "lines" ? merge_lines(files) : merge_reports(files);
  } catch (const Error& e) {
    std::fprintf(stderr, "quillbox-merge: error: %s\n", e.what());
    return kExitFailed;
  }
  // Cleared so that a value left from earlier calls is not reported as the reason for a failed
  // write; if it is still 0 afterwards, the message says "stream error".
  errno = 0;
  if (std::fwrite(merged.data(), 1, merged.size(), stdout) != merged.size() ||
      std::fflush(stdout) != 0) {
    std::fprintf(stderr,
                 "quillbox-merge: error: standard output: cannot write: %s\n",
                 errno != 0 ? std::strerror(errno) : "stream error");
    return kExitFailed;
  }
  return kExitSuccess;
}

}  // namespace quillbox
