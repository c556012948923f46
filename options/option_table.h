// The command's options, declared once. The command line's parser, its
// --help, the manual page, the shell completion and the Python 3
// package's keywords all read this table, so none of them can name an
// option, a default or a mode that the others do not.
#ifndef QUILLBOX_OPTIONS_OPTION_TABLE_H_
#define QUILLBOX_OPTIONS_OPTION_TABLE_H_

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "check/finding.h"
#include "marking/label_colors.h"
#include "run/selection.h"

namespace quillbox {

// The most -j takes: more would only cost memory, since the pass holds a
// few pictures per job.
constexpr int kMaxJobs = 1024;

// What the options given ask for: each member as it is when its option is
// not given.
struct OptionValues {
  bool help = false;     // -h, --help
  bool version = false;  // --version
  bool check = false;    // --check: a check run rather than a marking run
  std::optional<int> jobs;
  std::optional<int64_t> memory_budget;
  std::optional<std::string> memory_text;  // --memory's SIZE as written
  std::optional<std::string> image_set;  // as given; read once DATASET is known
  uint64_t every = 1;
  std::optional<uint64_t> sample;
  uint64_t seed = 0;
  std::optional<Shard> shard;
  bool shard_trailer = false;    // --shard-trailer
  std::optional<bool> progress;  // --progress, --no-progress, or neither
  std::shared_ptr<const LabelColors> label_colors;  // --colors
  bool html = false;
  std::optional<std::string> report;    // --report FILE
  bool float_coordinates = false;       // --float-coordinates
  bool decode = false;                  // --decode
  std::optional<FindingKinds> ignored;  // --ignore KIND[,KIND...]
};

// The runs an option applies to. Given to another, it is a usage error.
enum OptionModes : unsigned {
  kMarkingRuns = 1,
  kCheckRuns = 2,
  kEveryRun = kMarkingRuns | kCheckRuns,
};

// What an option's value is, for the fronts that take it otherwise than
// as text (the Python keywords) and for the shell completion.
enum class ValueKind {
  kNone,      // takes no value: a flag
  kNumber,    // a whole decimal number from `lowest` to `highest`
  kSize,      // bytes, or with a K, M or G suffix
  kShard,     // K/N
  kFile,      // a path
  kImageSet,  // a set's name in DATASET/ImageSets/Main/, or a path
  kColors,    // "auto" or a path
  kKinds,     // finding kinds, comma-separated
};

// Thrown by OptionSpec::read for a value the option does not take.
class InvalidOptionValue : public std::exception {
 public:
  const char* what() const noexcept override { return "invalid value"; }
};

// One option: how it is written, how its value is read, what --help says
// of it, the runs it applies to and its Python 3 keyword.
struct OptionSpec {
  const char* long_name;   // without the leading "--"
  char short_name;         // '\0' when there is none
  const char* value_name;  // "N", "SIZE"; nullptr when it takes no value
  ValueKind kind;
  uint64_t lowest;   // kNumber only
  uint64_t highest;  // kNumber only
  // Reads `value` (null for a flag) into `values`. Throws
  // InvalidOptionValue for a value it does not take, and the Error of a
  // file the value names that cannot be read.
  void (*read)(const char* value, OptionValues& values);
  const char* help;  // one or more sentences, without the default
  // What the run takes when the option is not given; nullptr when that
  // needs no saying.
  const char* default_text;
  // The default's figure on this machine, which --help shows before
  // default_text; nullptr when the default is the same everywhere.
  std::string (*computed_default)();
  unsigned modes;
  const char* keyword;  // the Python 3 keyword; nullptr when there is none
  // The long name of the option it acts through in a marking run, which
  // must then be given too (--ignore leaves findings out of --report's);
  // nullptr when none.
  const char* marking_needs;
};

// Every option, in the order --help shows them.
std::span<const OptionSpec> option_table();

// The option whose Python 3 keyword is `keyword`; nullptr when none is.
const OptionSpec* option_with_keyword(std::string_view keyword);

// "--html" for --html.
std::string long_form(const OptionSpec& option);

// Whether `option` applies to a check run (`check`) or a marking run.
bool applies_to(const OptionSpec& option, bool check);

// The usage error of `option` given to a run it does not apply to:
// "--html applies to marking runs, not to --check".
std::string mode_error(const OptionSpec& option, bool check);

// The usage error of `option` given to a run (`check`) with the options
// `given` but without the option it acts through there: "--ignore
// applies to marking runs only with --report"; empty when it has no such
// need or it is met.
std::string companion_error(const OptionSpec& option, bool check,
                            std::span<const OptionSpec* const> given);

// The jobs, memory budget and pictures a run over `dataset` takes: the
// values given, the command's defaults for the others (the CPUs the
// process may use under its CPU quota; half the memory available).
// Throws FileSystemError when the image set cannot be read.
int jobs_to_take(const OptionValues& values);
int64_t memory_budget_to_take(const OptionValues& values);
Selection selection_to_take(const OptionValues& values,
                            std::string_view dataset);

}  // namespace quillbox

#endif  // QUILLBOX_OPTIONS_OPTION_TABLE_H_
