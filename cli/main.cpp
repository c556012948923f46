// The quillbox command: reads its options, hands the positional arguments
// to the marking pass as its argument vector, and turns failures into one
// stderr line and an exit status. (cli/program.cpp is its main.)
#include <getopt.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// jpeglib.h needs stdio.h's FILE first.
#include <jpeglib.h>

#include <opencv2/core/utility.hpp>

#include "base/console.h"
#include "base/error.h"
#include "check/check_printer.h"
#include "check/finding.h"
#include "check/skipped_pictures.h"
#include "cli/command.h"
#include "merge/shard_run.h"
#include "merge/shard_trailer.h"
#include "options/help_text.h"
#include "options/option_table.h"
#include "page/review_page_feature.h"
#include "report/check_report.h"
#include "report/marking_report.h"
#include "run/dataset_check.h"
#include "run/mark_images.h"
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

#define QUILLBOX_TEXT(x) #x
#define QUILLBOX_MACRO_TEXT(x) QUILLBOX_TEXT(x)

// What the pictures are decoded with: "libjpeg-turbo 2.1.5, OpenCV 4.6.0".
// libjpeg-turbo says its version in its headers only; OpenCV's is the
// library's own.
std::string decoders_version() {
  return "libjpeg-turbo " QUILLBOX_MACRO_TEXT(
             LIBJPEG_TURBO_VERSION) ", OpenCV " +
         cv::getVersionString();
}

void usage(std::FILE* stream) {
  std::fputs(quillbox::help_text().c_str(), stream);
}

// The lines as a terminal shows them: control characters in a picture's
// name (a carriage return, an escape sequence) written as C escapes, as
// ls shows them, so that no name can redraw the screen of whoever reads
// the lines. Into a pipe or a file the lines keep their bytes.
class TerminalConsole : public quillbox::Console {
 public:
  explicit TerminalConsole(quillbox::Console& console) : console_(console) {}
  void write_line(std::string_view line) override {
    console_.write_line(quillbox::one_line(line));
  }

 private:
  quillbox::Console& console_;
};

// What the command line asks the run for.
struct CommandLine {
  quillbox::OptionValues values;
  // The run's jobs, budget and selection, from `values`.
  quillbox::RunOptions options;
  // "quillbox" and the positional arguments: the run's argument vector.
  std::vector<std::string> run_argv{"quillbox"};
  // Every argument after the program's name, for the report.
  std::vector<std::string> arguments;
  // The options given, in their order, for the check of the run's mode.
  std::vector<const quillbox::OptionSpec*> given;
};

// getopt_long returns a long option as this plus its index in the option
// table, and a short one as its letter, so that a message can name it as
// written.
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
// pipe). The caller sets errno to 0 before it prints, so that the
// reason of a write that failed while printing (the text was longer than
// the stream's buffer) is still there.
int flushed_stdout() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return kExitSuccess;
  std::fprintf(stderr, "quillbox: error: standard output: cannot write: %s\n",
               errno != 0 ? std::strerror(errno) : "stream error");
  return kExitRunFailed;
}

// Applies one option and its value (null when it takes none) to `line`.
// `written` names the option as the user wrote it ("-j" or "--jobs").
// Returns an exit status when the command ends here.
std::optional<int> apply_option(const quillbox::OptionSpec& option,
                                const char* written, const char* value,
                                CommandLine& line) {
  try {
    option.read(value, line.values);
  } catch (const quillbox::InvalidOptionValue&) {
    return usage_error("invalid %s value '%s'", written, value);
  } catch (const quillbox::Error& e) {
    // A file the value names (--colors FILE) that cannot be read.
    std::fprintf(stderr, "quillbox: error: %s\n", e.what());
    return kExitUsage;
  }
  line.given.push_back(&option);
  if (line.values.help) {
    errno = 0;
    usage(stdout);
    return flushed_stdout();
  }
  if (line.values.version) {
    errno = 0;
    std::printf("quillbox %s\n%s\n", QUILLBOX_VERSION,
                decoders_version().c_str());
    return flushed_stdout();
  }
  return std::nullopt;
}

// Whether `word` is spelled like one of the options: "-j4", "--jobs=4",
// "--memory", "-h".
bool spelled_like_option(std::string_view word) {
  for (const quillbox::OptionSpec& option : quillbox::option_table()) {
    const bool takes_value = option.value_name != nullptr;
    const std::string long_form = quillbox::long_form(option);
    if (word == long_form) return true;
    if (takes_value && word.starts_with(long_form + "=")) return true;
    if (option.short_name == '\0') continue;
    const std::string short_form{'-', option.short_name};
    if (word == short_form) return true;
    if (takes_value && word.starts_with(short_form)) return true;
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
  const std::span<const quillbox::OptionSpec> table = quillbox::option_table();
  std::vector<option> long_options;
  for (size_t k = 0; k < table.size(); ++k) {
    const quillbox::OptionSpec& spec = table[k];
    const bool takes_value = spec.value_name != nullptr;
    if (spec.short_name != '\0') {
      short_options += spec.short_name;
      if (takes_value) short_options += ':';
    }
    long_options.push_back({spec.long_name,
                            takes_value ? required_argument : no_argument,
                            nullptr, kLongOption + static_cast<int>(k)});
  }
  long_options.push_back({nullptr, 0, nullptr, 0});

  opterr = 0;
  for (;;) {
    // Options are read one argument each, so the argument getopt_long is
    // about to read is the one the option was written in.
    // (optind 0, before the first, stands for 1.)
    const int next = std::max(optind, 1);
    const char* const word = next < argc ? argv[next] : "";
    const int got = getopt_long(argc, argv, short_options.c_str(),
                                long_options.data(), nullptr);
    if (got == -1) break;
    const int which = got == ':' ? optopt : got;
    const quillbox::OptionSpec* form = nullptr;
    std::string written;
    if (which >= kLongOption &&
        which < kLongOption + static_cast<int>(table.size())) {
      form = &table[which - kLongOption];
      written = quillbox::long_form(*form);
      // getopt_long also takes an unambiguous abbreviation.
      const std::string_view name(word);
      if (name.substr(0, name.find('=')) != written) form = nullptr;
    } else {
      for (const quillbox::OptionSpec& candidate : table) {
        if (candidate.short_name != '\0' && candidate.short_name == which) {
          form = &candidate;
        }
      }
      written = std::string("-") + static_cast<char>(which);
      // A value-less option is never joined to another ("-hx").
      if (form && !form->value_name && word != written) form = nullptr;
    }
    if (got == '?' || form == nullptr) {
      return usage_error("unknown option '%s'", word);
    }
    if (got == ':') {
      return usage_error("missing value for %s", written.c_str());
    }
    if (const std::optional<int> status =
            apply_option(*form, written.c_str(), optarg, line)) {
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
  for (const quillbox::OptionSpec* option : line.given) {
    if (!quillbox::applies_to(*option, line.values.check)) {
      return usage_error(
          "%s", quillbox::mode_error(*option, line.values.check).c_str());
    }
    const std::string unmet =
        quillbox::companion_error(*option, line.values.check, line.given);
    if (!unmet.empty()) return usage_error("%s", unmet.c_str());
  }
  line.options.jobs = quillbox::jobs_to_take(line.values);
  line.options.memory_budget = quillbox::memory_budget_to_take(line.values);
  try {
    line.options.selection =
        quillbox::selection_to_take(line.values, line.run_argv[1]);
  } catch (const quillbox::Error& e) {
    // An image set that cannot be read.
    std::fprintf(stderr, "quillbox: error: %s\n", e.what());
    return kExitUsage;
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

quillbox::FractionReading fractions_of(const quillbox::OptionValues& values) {
  return values.float_coordinates ? quillbox::FractionReading::kTowardZero
                                  : quillbox::FractionReading::kRefused;
}

// Checks the dataset that the positional arguments name (DATASET
// [LABELS]): a line per finding, then the summary.
int check(const CommandLine& line, quillbox::Console& console) {
  if (line.run_argv.size() > 3) {
    // DRAW_OTHER and EXPORT_EMPTY mean nothing to a check.
    std::string unused;
    for (size_t k = 3; k < line.run_argv.size(); ++k) {
      unused += (k > 3 ? " '" : "'") + line.run_argv[k] + "'";
    }
    std::fprintf(stderr,
                 "quillbox: warning: %s ignored: --check reads DATASET "
                 "[LABELS]\n",
                 unused.c_str());
  }
  std::optional<std::vector<std::string>> known_labels;
  if (line.run_argv.size() > 2) {
    known_labels = quillbox::split_labels(line.run_argv[2]);
  }
  quillbox::CheckSettings settings =
      quillbox::make_check_settings(line.run_argv[1], known_labels);
  settings.fractions = fractions_of(line.values);
  if (line.values.ignored) settings.ignored = *line.values.ignored;
  settings.decode = line.values.decode;
  quillbox::CheckPrinter printer(console, line.values.ignored);
  std::vector<quillbox::CheckListener*> listeners{&printer};
  std::optional<quillbox::CheckReport> report;
  if (line.values.report) {
    report.emplace(settings, *line.values.report, line.arguments);
    listeners.push_back(&*report);
  }
  quillbox::check_dataset(settings, listeners,
                          {.jobs = line.options.jobs,
                           .memory_budget = line.options.memory_budget,
                           .selection = line.options.selection,
                           .warn = line.options.warn});
  printer.print_summary();
  if (report) report->finish();
  return printer.totals().findings > 0 ? kExitFindings : kExitSuccess;
}

}  // namespace

int quillbox::run_command(int argc, char** argv) {
  CommandLine line;
  line.arguments.assign(argv + 1, argv + argc);
  // getopt's globals: optind 0 has GNU getopt start afresh, whatever a
  // call before this one left, and both are the host's again after.
  const int host_optind = optind;
  const int host_opterr = opterr;
  optind = 0;
  const std::optional<int> status = read_command_line(argc, argv, line);
  optind = host_optind;
  opterr = host_opterr;
  if (status) return *status;

  quillbox::StreamConsole stream_console(stdout, "standard output");
  TerminalConsole terminal_console(stream_console);
  quillbox::Console& console =
      ::isatty(STDOUT_FILENO) == 1
          ? static_cast<quillbox::Console&>(terminal_console)
          : stream_console;
  line.options.warn = [](const std::string& message) {
    std::fprintf(stderr, "quillbox: warning: %s\n", message.c_str());
  };
  if (line.values.memory_text) {
    // The need in decimal megabytes (10^6 bytes), rounded up, so that it
    // is never shown below the budget it exceeds.
    line.options.on_picture_above_budget = [&line](int64_t cost) {
      const long long megabytes = (cost + 999'999) / 1'000'000;
      std::fprintf(stderr,
                   "quillbox: warning: --memory %s is below what the largest "
                   "picture needs (%lld MB); such pictures run one at a time\n",
                   line.values.memory_text->c_str(), megabytes);
    };
  }
  try {
    if (line.values.check) return check(line, console);
    // Erased, when shown, before an error is printed below.
    std::optional<quillbox::ProgressDisplay> progress =
        make_progress(line.values.progress);
    if (progress) line.options.features.push_back(&*progress);
    quillbox::RunSettings settings = quillbox::make_run_settings(line.run_argv);
    settings.style.label_colors = line.values.label_colors;
    settings.choice.fractions = fractions_of(line.values);
    // After progress, whose line is erased before the warning at the end.
    quillbox::SkipWarnings skip_warnings(settings.xml_in_dir,
                                         line.options.warn);
    line.options.features.push_back(&skip_warnings);
    quillbox::ReviewPageFeature page(settings.in_dir, settings.label_out_dir);
    if (line.values.html) line.options.features.push_back(&page);
    std::optional<quillbox::MarkingReport> report;
    if (line.values.report) {
      report.emplace(settings.in_dir, settings.choice, *line.values.report,
                     line.arguments,
                     line.values.ignored.value_or(quillbox::FindingKinds()));
      line.options.features.push_back(&*report);
    }
    // Last of the features: a run whose report fails has no trailer.
    quillbox::ListingSizeFeature listing;
    std::optional<quillbox::ShardTrailer> trailer;
    if (line.values.shard_trailer) {
      trailer.emplace(quillbox::ShardTrailer{
          line.values.shard.value_or(quillbox::Shard{}), 0,
          quillbox::run_fingerprint(
              quillbox::read_shard_run(line.arguments).run_key)});
      line.options.features.push_back(&listing);
    }
    line.options.label_lock = quillbox::label_lock_owner(line.arguments);
    quillbox::mark_images(settings, console, line.options);
    if (trailer) {
      trailer->listing = listing.size();
      console.write_line(quillbox::shard_trailer_line(*trailer));
    }
  } catch (const quillbox::FolderClashError& e) {
    // The command line names a dataset the run must not write into.
    std::fprintf(stderr, "quillbox: error: %s\n", e.what());
    return kExitUsage;
  } catch (const quillbox::ReportTargetError& e) {
    // --report names a file the run must not write, refused before it.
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
