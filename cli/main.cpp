// The quillbox command: reads its options, hands the positional arguments
// to the marking pass as its argument vector, and turns failures into one
// stderr line and an exit status. (cli/program.cpp is its main.)
#include <getopt.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

#include "base/console.h"
#include "base/error.h"
#include "base/pending_file.h"
#include "check/check_printer.h"
#include "check/dataset_check.h"
#include "cli/command.h"
#include "marking/label_colors.h"
#include "page/review_page_listener.h"
#include "report/check_report.h"
#include "report/marking_report.h"
#include "run/cpu_limit.h"
#include "run/mark_images.h"
#include "run/memory_limit.h"
#include "run/progress.h"
#include "run/run_settings.h"
#include "run/selection.h"

namespace {

enum ExitStatus {
  kExitSuccess = 0,
  kExitRunFailed = 1,  // the run started and ended with an error
  kExitUsage = 2,      // bad command line; nothing was touched
  kExitFindings = 3,   // --check found faults
};

// More would only cost memory: the pass holds a few pictures per job.
constexpr int kMaxJobs = 1024;

// The CPUs this process may use (its affinity mask, capped by a cgroup CPU
// quota), at most kMaxJobs.
int available_cpus() { return std::min(quillbox::default_jobs(), kMaxJobs); }

// A -j value: decimal digits only, from 1 to kMaxJobs.
std::optional<int> parse_jobs(std::string_view text) {
  unsigned value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || value < 1 || value > kMaxJobs) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

// A whole decimal number of at least `lowest`, nothing else.
std::optional<uint64_t> parse_count(std::string_view text, uint64_t lowest) {
  uint64_t value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || value < lowest) {
    return std::nullopt;
  }
  return value;
}

void usage(std::FILE* stream) {
  std::fprintf(
      stream,
      "usage: quillbox [OPTIONS] [--] DATASET [LABELS [DRAW_OTHER "
      "[EXPORT_EMPTY]]]\n"
      "       quillbox --check [OPTIONS] [--] DATASET [LABELS]\n"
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
      "With --check, LABELS are the known labels [default: every label is\n"
      "known]; other labels are findings.\n"
      "\n"
      "options:\n"
      "  --check         check annotations against themselves and the "
      "pictures'\n"
      "                  headers, one line per finding; marks, writes and\n"
      "                  decodes nothing [default: mark]\n"
      "  -j N, --jobs N  work on up to N pictures at once, 1 to %d; the "
      "output\n"
      "                  is the same for every N [default: %d, the CPUs\n"
      "                  available under the CPU quota]\n"
      "  --memory SIZE   memory the pictures in work may take at once: bytes, "
      "or\n"
      "                  with a K, M or G suffix; a larger picture is worked "
      "on\n"
      "                  alone [default: half the memory available]\n"
      "  --image-set SET only the pictures whose ids SET lists: a file with "
      "a '/',\n"
      "                  else DATASET/ImageSets/Main/SET.txt [default: all]\n"
      "  --every K       every K-th picture (of those kept so far) [default: "
      "1]\n"
      "  --sample N      N pictures (of those kept so far) chosen at random,\n"
      "                  the same for the same names and seed [default: all]\n"
      "  --seed S        the sample's seed [default: 0]\n"
      "  --shard K/N     of the pictures kept so far, those at the listing\n"
      "                  positions P with (P-1) mod N = K-1, so that N runs\n"
      "                  share the dataset; 1 <= K <= N [default: 1/1]\n"
      "  --progress      show progress on stderr: a redrawn line on a "
      "terminal, a\n"
      "                  line every 10 s elsewhere [default: only when "
      "stderr is\n"
      "                  a terminal and stdout is not]\n"
      "  --no-progress   never show progress\n"
      "  --colors auto   draw each label's boxes in a colour of its own, the "
      "same\n"
      "                  in every run [default: chosen labels red, others "
      "blue]\n"
      "  --colors FILE   the same, with the colours of FILE's 'label #rrggbb' "
      "lines\n"
      "  --html          also write DATASET/label/index.html, a page to "
      "review\n"
      "                  the run in a browser, once the run has completed\n"
      "                  (thumbnails in label/.thumbs/)\n"
      "  --report FILE   also write FILE, a JSON report of the run: "
      "entries,\n"
      "                  findings (headers only) and label statistics, once "
      "the\n"
      "                  run has completed [default: none]\n"
      "  -h, --help      show this help and exit\n"
      "  --version       print quillbox's version and exit\n"
      "  --              end of options; everything after it is positional\n"
      "\n"
      "Options are read only before the first positional argument.\n"
      "exit status: 0 done, 1 the run failed, 2 usage error, 3 --check found "
      "faults\n",
      kMaxJobs, available_cpus());
}

// What the command line asks the run for.
struct CommandLine {
  quillbox::RunOptions options;
  // "quillbox" and the positional arguments: the run's argument vector.
  std::vector<std::string> run_argv{"quillbox"};
  // --image-set as given; read once DATASET is known.
  std::optional<std::string> image_set;
  // --progress (true), --no-progress (false), or neither.
  std::optional<bool> progress;
  // --colors: auto, or read from a table.
  std::shared_ptr<const quillbox::LabelColors> label_colors;
  bool html = false;                  // write the review page
  std::optional<std::string> report;  // --report FILE
  // Every argument after the program's name, for the report.
  std::vector<std::string> arguments;
  bool check = false;  // --check
};

// The options. Each is read only whole: "--jobs" and "-j" but not "--jo",
// "-h" but not "-hx". A value follows as the next argument or joined to
// the option ("-j4", "--jobs=4").
enum class OptionId {
  kHelp,
  kVersion,
  kJobs,
  kMemory,
  kImageSet,
  kEvery,
  kSample,
  kSeed,
  kShard,
  kProgress,
  kNoProgress,
  kHtml,
  kCheck,
  kReport,
  kColors,
};
// How an option is written: its long name, its letter, whether it takes a
// value.
struct OptionForm {
  OptionId id;
  const char* long_name;
  char short_name;  // '\0' when there is none
  bool takes_value;
};
constexpr OptionForm kOptions[] = {
    {OptionId::kHelp, "help", 'h', false},
    {OptionId::kVersion, "version", '\0', false},
    {OptionId::kJobs, "jobs", 'j', true},
    {OptionId::kMemory, "memory", '\0', true},
    {OptionId::kImageSet, "image-set", '\0', true},
    {OptionId::kEvery, "every", '\0', true},
    {OptionId::kSample, "sample", '\0', true},
    {OptionId::kSeed, "seed", '\0', true},
    {OptionId::kShard, "shard", '\0', true},
    {OptionId::kProgress, "progress", '\0', false},
    {OptionId::kNoProgress, "no-progress", '\0', false},
    {OptionId::kHtml, "html", '\0', false},
    {OptionId::kCheck, "check", '\0', false},
    {OptionId::kReport, "report", '\0', true},
    {OptionId::kColors, "colors", '\0', true},
};
// getopt_long returns a long option as this plus its index in kOptions,
// and a short one as its letter, so that a message can name it as written.
constexpr int kLongOption = 0x100;

int usage_error(const char* format, const char* first,
                const char* second = "") {
  std::fprintf(stderr, "quillbox: error: ");
  std::fprintf(stderr, format, first, second);
  std::fprintf(stderr, "\ntry 'quillbox --help'\n");
  return kExitUsage;
}

// Flushes what was printed to stdout: kExitSuccess, or kExitRunFailed
// with the error line when it could not be written (a full disk, a closed
// pipe).
int flushed_stdout() {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return kExitSuccess;
  std::fprintf(stderr, "quillbox: error: standard output: cannot write: %s\n",
               errno != 0 ? std::strerror(errno) : "stream error");
  return kExitRunFailed;
}

// Applies one option and its value (null when it takes none) to `line`.
// `written` names the option as the user wrote it ("-j" or "--jobs").
// Returns an exit status when the command ends here.
std::optional<int> apply_option(OptionId id, const char* written,
                                const char* value, CommandLine& line) {
  switch (id) {
    case OptionId::kHelp:
      usage(stdout);
      return flushed_stdout();
    case OptionId::kVersion:
      std::printf("quillbox %s\n", QUILLBOX_VERSION);
      return flushed_stdout();
    case OptionId::kJobs: {
      const std::optional<int> jobs = parse_jobs(value);
      if (!jobs) return usage_error("invalid %s value '%s'", written, value);
      line.options.jobs = *jobs;
      return std::nullopt;
    }
    case OptionId::kProgress:
    case OptionId::kNoProgress:
      line.progress = id == OptionId::kProgress;
      return std::nullopt;
    case OptionId::kCheck:
      line.check = true;
      return std::nullopt;
    case OptionId::kReport:
      line.report = value;
      return std::nullopt;
    case OptionId::kMemory: {
      const std::optional<int64_t> bytes = quillbox::parse_memory_size(value);
      if (!bytes) return usage_error("invalid %s value '%s'", written, value);
      line.options.memory_budget = *bytes;
      return std::nullopt;
    }
    case OptionId::kImageSet:
      line.image_set = value;
      return std::nullopt;
    case OptionId::kEvery:
    case OptionId::kSample:
    case OptionId::kSeed: {
      const std::optional<uint64_t> number =
          parse_count(value, id == OptionId::kSeed ? 0 : 1);
      if (!number) return usage_error("invalid %s value '%s'", written, value);
      quillbox::Selection& selection = line.options.selection;
      if (id == OptionId::kEvery) selection.every = *number;
      if (id == OptionId::kSample) selection.sample = *number;
      if (id == OptionId::kSeed) selection.seed = *number;
      return std::nullopt;
    }
    case OptionId::kColors:
      try {
        line.label_colors = std::string_view(value) == "auto"
                                ? std::make_shared<quillbox::LabelColors>()
                                : std::make_shared<quillbox::LabelColors>(
                                      quillbox::read_label_colors(value));
      } catch (const quillbox::Error& e) {
        std::fprintf(stderr, "quillbox: error: %s\n", e.what());
        return kExitUsage;
      }
      return std::nullopt;
    case OptionId::kHtml:
      line.html = true;
      return std::nullopt;
    case OptionId::kShard:
      line.options.selection.shard = quillbox::parse_shard(value);
      if (!line.options.selection.shard) {
        return usage_error("invalid %s value '%s'", written, value);
      }
      return std::nullopt;
  }
  return std::nullopt;
}

// Whether `word` is spelled like one of the options: "-j4", "--jobs=4",
// "--memory", "-h".
bool spelled_like_option(std::string_view word) {
  for (const OptionForm& form : kOptions) {
    const std::string long_form = std::string("--") + form.long_name;
    if (word == long_form) return true;
    if (form.takes_value && word.starts_with(long_form + "=")) return true;
    if (form.short_name == '\0') continue;
    const std::string short_form{'-', form.short_name};
    if (word == short_form) return true;
    if (form.takes_value && word.starts_with(short_form)) return true;
  }
  return false;
}

// One warning for each argument after DATASET that is spelled like an
// option: it is still read by its position, as it always was.
void warn_about_late_options(const std::vector<std::string>& run_argv) {
  static const char* const kPositions[] = {"LABELS", "DRAW_OTHER",
                                           "EXPORT_EMPTY"};
  for (size_t k = 2; k < run_argv.size(); ++k) {
    if (!spelled_like_option(run_argv[k])) continue;
    const std::string reading =
        k - 2 < std::size(kPositions)
            ? std::string("is read as ") + kPositions[k - 2]
            : std::string("is ignored");
    std::fprintf(stderr,
                 "quillbox: warning: '%s' after DATASET %s; put options "
                 "before DATASET\n",
                 run_argv[k].c_str(), reading.c_str());
  }
}

// Reads the options before the first positional argument (or "--") and
// collects the positional ones. Returns an exit status when the command
// ends without a run: help, version, or a usage error already reported.
std::optional<int> read_command_line(int argc, char** argv, CommandLine& line) {
  // '+': stop at the first positional argument; ':': report a missing
  // value apart from an unknown option.
  std::string short_options = "+:";
  std::vector<option> long_options;
  for (size_t k = 0; k < std::size(kOptions); ++k) {
    const OptionForm& form = kOptions[k];
    if (form.short_name != '\0') {
      short_options += form.short_name;
      if (form.takes_value) short_options += ':';
    }
    long_options.push_back({form.long_name,
                            form.takes_value ? required_argument : no_argument,
                            nullptr, kLongOption + static_cast<int>(k)});
  }
  long_options.push_back({nullptr, 0, nullptr, 0});

  opterr = 0;
  for (;;) {
    // Options are read one argument each, so the argument getopt_long is
    // about to read is the one the option was written in.
    const char* const word = optind < argc ? argv[optind] : "";
    const int got = getopt_long(argc, argv, short_options.c_str(),
                                long_options.data(), nullptr);
    if (got == -1) break;
    const int which = got == ':' ? optopt : got;
    const OptionForm* form = nullptr;
    std::string written;
    if (which >= kLongOption &&
        which < kLongOption + static_cast<int>(std::size(kOptions))) {
      form = &kOptions[which - kLongOption];
      written = std::string("--") + form->long_name;
      // getopt_long also takes an unambiguous abbreviation.
      const std::string_view name(word);
      if (name.substr(0, name.find('=')) != written) form = nullptr;
    } else {
      for (const OptionForm& candidate : kOptions) {
        if (candidate.short_name != '\0' && candidate.short_name == which) {
          form = &candidate;
        }
      }
      written = std::string("-") + static_cast<char>(which);
      // A value-less option is never joined to another ("-hx").
      if (form && !form->takes_value && word != written) form = nullptr;
    }
    if (got == '?' || form == nullptr) {
      return usage_error("unknown option '%s'", word);
    }
    if (got == ':') {
      return usage_error("missing value for %s", written.c_str());
    }
    if (const std::optional<int> status =
            apply_option(form->id, written.c_str(), optarg, line)) {
      return status;
    }
  }
  if (optind >= argc) {
    std::fprintf(stderr, "quillbox: error: missing DATASET\n");
    usage(stderr);
    return kExitUsage;
  }
  line.run_argv.insert(line.run_argv.end(), argv + optind, argv + argc);
  // Without "--", a positional argument spelled like an option is most
  // likely one put after DATASET by mistake.
  if (std::string_view(argv[optind - 1]) != "--") {
    warn_about_late_options(line.run_argv);
  }
  if (line.image_set) {
    try {
      line.options.selection.image_set =
          quillbox::read_image_set(line.run_argv[1], *line.image_set);
    } catch (const quillbox::Error& e) {
      std::fprintf(stderr, "quillbox: error: %s\n", e.what());
      return kExitUsage;
    }
  }
  return std::nullopt;
}

// The progress display the command line asks for, on stderr: by default
// only when stderr is a terminal and stdout is not (the run's lines would
// break the redrawn line); forced on, it writes log lines where stderr is
// no terminal.
std::optional<quillbox::ProgressDisplay> make_progress(
    std::optional<bool> asked) {
  using Mode = quillbox::ProgressDisplay::Mode;
  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  if (!asked.value_or(terminal && ::isatty(STDOUT_FILENO) != 1)) {
    return std::nullopt;
  }
  winsize size{};
  const size_t width =
      terminal && ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col
                                                                 : 0;
  return std::optional<quillbox::ProgressDisplay>(
      std::in_place, stderr, terminal ? Mode::kRedraw : Mode::kLog, width);
}

// Checks the dataset that the positional arguments name (DATASET
// [LABELS]): a line per finding, then the summary.
int check(const CommandLine& line, quillbox::Console& console) {
  std::optional<std::vector<std::string>> known_labels;
  if (line.run_argv.size() > 2) {
    known_labels = quillbox::split_labels(line.run_argv[2]);
  }
  const quillbox::CheckSettings settings =
      quillbox::make_check_settings(line.run_argv[1], known_labels);
  quillbox::CheckPrinter printer(console);
  std::vector<quillbox::CheckListener*> listeners{&printer};
  std::optional<quillbox::CheckReport> report;
  if (line.report) {
    report.emplace(settings, *line.report, line.arguments);
    listeners.push_back(&*report);
  }
  quillbox::check_dataset(settings, listeners,
                          {.jobs = line.options.jobs,
                           .selection = line.options.selection,
                           .warn = line.options.warn});
  printer.print_summary();
  if (report) report->finish();
  return printer.totals().findings > 0 ? kExitFindings : kExitSuccess;
}

}  // namespace

int quillbox::run_command(int argc, char** argv) {
  CommandLine line;
  line.options.jobs = available_cpus();
  line.options.memory_budget = quillbox::default_memory_budget();
  line.arguments.assign(argv + 1, argv + argc);
  if (const std::optional<int> status = read_command_line(argc, argv, line)) {
    return *status;
  }
  if (line.check && line.options.selection.shard) {
    return usage_error("%s applies to marking runs, not to --check", "--shard");
  }

  // -j N means N threads in all: the pass puts one picture on each, and a
  // pool of the image library's own would only compete with them. (The
  // calls the pass makes use none today; this keeps it so.) The library
  // leaves this process-wide setting to its host.
  cv::setNumThreads(1);
  quillbox::StreamConsole console(stdout, "standard output");
  line.options.warn = [](const std::string& message) {
    std::fprintf(stderr, "quillbox: warning: %s\n", message.c_str());
  };
  quillbox::remove_pending_file_on_interrupt();
  try {
    if (line.check) return check(line, console);
    // Erased, when shown, before an error is printed below.
    std::optional<quillbox::ProgressDisplay> progress =
        make_progress(line.progress);
    if (progress) line.options.listeners.push_back(&*progress);
    quillbox::RunSettings settings = quillbox::make_run_settings(line.run_argv);
    settings.style.label_colors = line.label_colors;
    quillbox::ReviewPageListener page(settings);
    if (line.html) page.attach(line.options);
    std::optional<quillbox::MarkingReport> report;
    if (line.report) {
      report.emplace(settings, *line.report, line.arguments, line.options.jobs);
      line.options.listeners.push_back(&*report);
    }
    quillbox::mark_images(settings, console, line.options);
  } catch (const quillbox::FolderClashError& e) {
    // The command line names a dataset the run must not write into.
    std::fprintf(stderr, "quillbox: error: %s\n", e.what());
    return kExitUsage;
  } catch (const quillbox::Error& e) {
    std::fprintf(stderr, "quillbox: error: %s\n", e.what());
    return kExitRunFailed;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "quillbox: error: out of memory\n");
    return kExitRunFailed;
  } catch (const std::exception& e) {
    // The standard library's own, a thread that cannot start among them.
    std::fprintf(stderr, "quillbox: error: %s\n", e.what());
    return kExitRunFailed;
  }
  return kExitSuccess;
}
