// The quillbox command: reads its options, hands the positional arguments
// to the marking pass as its argument vector, and turns failures into one
// stderr line and an exit status.
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "base/error.h"
#include "run/console.h"
#include "run/mark_images.h"
#include "run/pending_file.h"

namespace {

enum ExitStatus {
  kExitSuccess = 0,
  kExitRunFailed = 1,  // the run started and ended with an error
  kExitUsage = 2,      // bad command line; nothing was touched
};

// More would only cost memory: the pass holds a few pictures per job.
constexpr int kMaxJobs = 1024;

// The CPUs this process may run on (its affinity mask), at least 1, and
// at most kMaxJobs.
int available_cpus() {
  cpu_set_t set;
  int cpus = 0;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    cpus = CPU_COUNT(&set);
  } else {
    // A mask wider than cpu_set_t: the machine's count stands in for it.
    cpus = static_cast<int>(std::thread::hardware_concurrency());
  }
  return std::clamp(cpus, 1, kMaxJobs);
}

// A -j value: decimal digits only, from 1 to kMaxJobs.
std::optional<int> parse_jobs(const char* text) {
  int value = 0;
  if (*text == '\0') return std::nullopt;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return std::nullopt;
    value = value * 10 + (*c - '0');
    if (value > kMaxJobs) return std::nullopt;
  }
  if (value < 1) return std::nullopt;
  return value;
}

void usage(std::FILE* stream) {
  std::fprintf(
      stream,
      "usage: quillbox [OPTIONS] [--] DATASET [LABELS [DRAW_OTHER "
      "[EXPORT_EMPTY]]]\n"
      "\n"
      "Draws every annotated box of a dataset, with its label, onto a copy of "
      "its\n"
      "picture: chosen labels in red, the others in blue.\n"
      "\n"
      "  DATASET       dataset root holding JPEGImages/ (*.jpg) and "
      "Annotations/\n"
      "                (*.xml); the copies are written to DATASET/label/\n"
      "  LABELS        labels to draw in red, separated by '|', matched "
      "exactly\n"
      "                [default: every label]; an empty LABELS chooses none\n"
      "  DRAW_OTHER    draw the other labels' boxes in blue; false only when\n"
      "                empty [default: true]\n"
      "  EXPORT_EMPTY  write a copy stamped \"Missing XML\" or \"No Labels\" "
      "for a\n"
      "                picture without annotation or without a chosen label;\n"
      "                false only when empty [default: true]\n"
      "\n"
      "options:\n"
      "  -j N, --jobs N  work on up to N pictures at once, 1 to %d; the "
      "output\n"
      "                  is the same for every N [default: %d, the CPUs\n"
      "                  available]\n"
      "  -h, --help      show this help and exit\n"
      "  --version       print quillbox's version and exit\n"
      "  --              end of options; everything after it is positional\n"
      "\n"
      "Options are read only before the first positional argument.\n"
      "exit status: 0 done, 1 the run failed, 2 usage error\n",
      kMaxJobs, available_cpus());
}

}  // namespace

int main(int argc, char** argv) {
  quillbox::RunOptions options;
  options.jobs = available_cpus();
  int first_positional = 1;
  for (; first_positional < argc; ++first_positional) {
    const char* arg = argv[first_positional];
    if (std::strcmp(arg, "--") == 0) {
      ++first_positional;
      break;
    }
    if (arg[0] != '-' || arg[1] == '\0') break;
    if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
      usage(stdout);
      return kExitSuccess;
    }
    if (std::strcmp(arg, "--version") == 0) {
      std::printf("quillbox %s\n", QUILLBOX_VERSION);
      return kExitSuccess;
    }
    // -j N, -jN, --jobs N, --jobs=N
    const char* option = nullptr;
    const char* value = nullptr;
    if (std::strncmp(arg, "-j", 2) == 0) {
      option = "-j";
      value = arg[2] != '\0' ? arg + 2 : nullptr;
    } else if (std::strcmp(arg, "--jobs") == 0) {
      option = "--jobs";
    } else if (std::strncmp(arg, "--jobs=", 7) == 0) {
      option = "--jobs";
      value = arg + 7;
    }
    if (option != nullptr) {
      if (value == nullptr) {
        if (first_positional + 1 >= argc) {
          std::fprintf(stderr,
                       "quillbox: error: missing value for %s\n"
                       "try 'quillbox --help'\n",
                       option);
          return kExitUsage;
        }
        value = argv[++first_positional];
      }
      const std::optional<int> jobs = parse_jobs(value);
      if (!jobs) {
        std::fprintf(stderr,
                     "quillbox: error: invalid %s value '%s'\n"
                     "try 'quillbox --help'\n",
                     option, value);
        return kExitUsage;
      }
      options.jobs = *jobs;
      continue;
    }
    std::fprintf(stderr,
                 "quillbox: error: unknown option '%s'\n"
                 "try 'quillbox --help'\n",
                 arg);
    return kExitUsage;
  }
  if (first_positional >= argc) {
    std::fprintf(stderr, "quillbox: error: missing DATASET\n");
    usage(stderr);
    return kExitUsage;
  }

  std::vector<std::string> run_argv{"quillbox"};
  run_argv.insert(run_argv.end(), argv + first_positional, argv + argc);
  // -j N means N threads in all: the pass puts one picture on each, and a
  // pool of the image library's own would only compete with them. (The
  // calls the pass makes use none today; this keeps it so.) The library
  // leaves this process-wide setting to its host.
  cv::setNumThreads(1);
  quillbox::StreamConsole console(stdout, "standard output");
  quillbox::remove_pending_file_on_interrupt();
  try {
    quillbox::mark_images(run_argv, console, options);
  } catch (const quillbox::Error& e) {
    std::fprintf(stderr, "quillbox: error: %s\n", e.what());
    return kExitRunFailed;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "quillbox: error: out of memory\n");
    return kExitRunFailed;
  }
  return kExitSuccess;
}
