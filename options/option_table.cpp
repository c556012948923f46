/*
 * Declares the options in one constant table and turns what was given into the settings of a run.
 * Each entry pairs an option's wording with a function that reads its value into an OptionValues,
 * so a value travels from text through the entry's reader into that struct. The three functions at
 * the end then take the given values from it, with defaults for the rest. Values are checked as
 * they are read, except for the image set, which stays text until the dataset is known.
 */
#include "options/option_table.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "base/error.h"
#include "run/cpu_limit.h"
#include "run/memory_limit.h"

namespace quillbox {
namespace {

// For options with no upper limit of their own. A number beyond 64 bits does not wrap round to a
// small one: from_chars reports it as out of range.
constexpr uint64_t kNoMost = std::numeric_limits<uint64_t>::max();

// A whole decimal number from `lowest` to `highest`, nothing else (no sign,
// no space).
uint64_t number(const char* text, uint64_t lowest, uint64_t highest) {
  const std::string_view digits(text);
  uint64_t value = 0;
  const char* const end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, value);
  // Three kinds of failure meet here: no digits or too large a number (error), trailing text as in
  // "4x" (stop is at the x), and a value out of range, such as 1025 for --jobs.
  if (error != std::errc() || stop != end || value < lowest ||
      value > highest) {
    throw InvalidOptionValue();
  }
  return value;
}

// The kinds of `text`, "no-objects,exif-rotated"; an unknown one is an
// error that lists them all.
FindingKinds ignored_kinds(std::string_view text) {
  FindingKinds kinds;
  for (;;) {
    // Without a further comma `comma` is npos and substr takes all that is left, so the last name
    // needs no case of its own. In "no-objects,exif-rotated" the comma is at 10, and 11 characters
    // are removed for the next round.
    const size_t comma = text.find(',');
    const std::string_view name = text.substr(0, comma);
    const std::optional<FindingKind> kind = finding_kind_named(name);
    if (!kind) {
      // An Error rather than InvalidOptionValue, whose fixed text could not carry the list of
      // kinds.
      throw Error("--ignore: unknown kind '" + std::string(name) +
                  "'; the kinds are " + finding_kind_list());
    }
    kinds.add(*kind);
    if (comma == std::string_view::npos) return kinds;
    text.remove_prefix(comma + 1);
  }
}

// The order here is the order in the manual page and the completion too. The initialisers are
// positional, so a new field in OptionSpec touches every entry. value_name is null exactly where
// the kind is kNone, and the completion relies on it. A number's range stands twice, in the entry
// and in its reader, and both must change together. The readers capture nothing, which lets them
// convert to plain function pointers. --progress and --no-progress set the same member, so the one
// read later holds.
constexpr OptionSpec kTable[] = {
    {"check", '\0', nullptr, ValueKind::kNone, 0, 0,
     [](const char*, OptionValues& v) { v.check = true; },
     "check annotations against themselves and the pictures' headers, one "
     "line per finding; marks, writes and decodes nothing",
     "mark", nullptr, kEveryRun, nullptr, nullptr},
    {"jobs", 'j', "N", ValueKind::kNumber, 1, kMaxJobs,
     [](const char* text, OptionValues& v) {
       // The cast loses nothing, as number() has already held the value to 1024.
       v.jobs = static_cast<int>(number(text, 1, kMaxJobs));
     },
     "work on up to N pictures at once, 1 to 1024; the output is the same "
     "for every N",
     "the CPUs available under the CPU quota",
     [] { return std::to_string(jobs_to_take(OptionValues())); }, kEveryRun,
     "jobs", nullptr},
    {"memory", '\0', "SIZE", ValueKind::kSize, 0, 0,
     [](const char* text, OptionValues& v) {
       // The text is stored only once the size has parsed, so memory_text never holds a refused
       // value.
       v.memory_budget = parse_memory_size(text);
       if (!v.memory_budget) throw InvalidOptionValue();
       v.memory_text = text;
     },
     "memory the pictures in work may take at once: bytes, or with a K, M "
     "or G suffix; a larger picture is worked on alone",
     "half the memory available", nullptr, kMarkingRuns, "memory", nullptr},
    {"report", '\0', "FILE", ValueKind::kFile, 0, 0,
     [](const char* text, OptionValues& v) { v.report = text; },
     "also write FILE, a JSON report of the run: entries, findings "
     "(headers only) and label statistics, once the run has completed",
     "none", nullptr, kEveryRun, "report", nullptr},
    {"decode", '\0', nullptr, ValueKind::kNone, 0, 0,
     [](const char*, OptionValues& v) { v.decode = true; },
     "with --check, also decode every picture: a damaged-picture finding "
     "for each the decoder fails on or warns about",
     "headers only", nullptr, kCheckRuns, "decode", nullptr},
    {"float-coordinates", '\0', nullptr, ValueKind::kNone, 0, 0,
     [](const char*, OptionValues& v) { v.float_coordinates = true; },
     "read a corner coordinate with a fraction (263.38) as the whole pixel "
     "toward zero, as int(float(text)) does",
     "such a coordinate ends a marking run", nullptr, kEveryRun,
     "float_coordinates", nullptr},
    {"ignore", '\0', "KIND[,KIND...]", ValueKind::kKinds, 0, 0,
     [](const char* text, OptionValues& v) { v.ignored = ignored_kinds(text); },
     "leave out the findings of these kinds: not printed, not in the "
     "report, no exit status 3; the summary counts them",
     "none", nullptr, kEveryRun, "ignore", "report"},
    {"html", '\0', nullptr, ValueKind::kNone, 0, 0,
     [](const char*, OptionValues& v) { v.html = true; },
     "also write DATASET/label/index.html, a page to review the run in a "
     "browser, once the run has completed (thumbnails in label/.thumbs/)",
     nullptr, nullptr, kMarkingRuns, "html", nullptr},
    {"shard", '\0', "K/N", ValueKind::kShard, 0, 0,
     [](const char* text, OptionValues& v) {
       // For 2/3 the positions kept are 2, 5, 8 and so on, where (P-1) mod 3 is 1.
       v.shard = parse_shard(text);
       if (!v.shard) throw InvalidOptionValue();
     },
     "of the pictures kept so far, those at the listing positions P with "
     "(P-1) mod N = K-1, so that N runs share the dataset; 1 <= K <= N",
     "1/1", nullptr, kMarkingRuns, "shard", nullptr},
    {"shard-trailer", '\0', nullptr, ValueKind::kNone, 0, 0,
     [](const char*, OptionValues& v) { v.shard_trailer = true; },
     "end the standard output, once the run has completed, with one more "
     "line, 'shard K/N, listing SIZE, run ID', by which quillbox-merge "
     "tells the shards of one run",
     nullptr, nullptr, kMarkingRuns, nullptr, nullptr},
    {"image-set", '\0', "SET", ValueKind::kImageSet, 0, 0,
     [](const char* text, OptionValues& v) { v.image_set = text; },
     "only the pictures whose ids SET lists: a file with a '/', else "
     "DATASET/ImageSets/Main/SET.txt",
     "all", nullptr, kEveryRun, "image_set", nullptr},
    {"every", '\0', "K", ValueKind::kNumber, 1, kNoMost,
     [](const char* text, OptionValues& v) {
       // Starts at 1, which keeps every picture and is also the default.
       v.every = number(text, 1, kNoMost);
     },
     "every K-th picture (of those kept so far)", "1", nullptr, kEveryRun,
     "every", nullptr},
    {"sample", '\0', "N", ValueKind::kNumber, 1, kNoMost,
     [](const char* text, OptionValues& v) {
       v.sample = number(text, 1, kNoMost);
     },
     "N pictures (of those kept so far) chosen at random, the same for the "
     "same names and seed",
     "all", nullptr, kEveryRun, "sample", nullptr},
    {"seed", '\0', "S", ValueKind::kNumber, 0, kNoMost,
     [](const char* text, OptionValues& v) {
       // Zero is allowed here, unlike for --every and --sample, and is the same as giving no seed.
       v.seed = number(text, 0, kNoMost);
     },
     "the sample's seed", "0", nullptr, kEveryRun, "seed", nullptr},
    {"colors", '\0', "auto|FILE", ValueKind::kColors, 0, 0,
     [](const char* text, OptionValues& v) {
       // "auto" gives a default-made LabelColors, not a null pointer: null is left to mean that
       // --colors was not given. A file that is itself called auto has to be written with a path,
       // such as ./auto.
       v.label_colors =
           std::string_view(text) == "auto"
               ? std::make_shared<LabelColors>()
               : std::make_shared<LabelColors>(read_label_colors(text));
     },
     "draw each label's boxes in a colour of its own, the same in every "
     "run; with FILE, the colours of its 'label #rrggbb' lines",
     "chosen labels red, others blue", nullptr, kMarkingRuns, "colors",
     nullptr},
    {"progress", '\0', nullptr, ValueKind::kNone, 0, 0,
     [](const char*, OptionValues& v) { v.progress = true; },
     "show progress on stderr: a redrawn line on a terminal, a line every "
     "10 s elsewhere",
     "only when stderr is a terminal and stdout is not", nullptr, kMarkingRuns,
     nullptr, nullptr},
    {"no-progress", '\0', nullptr, ValueKind::kNone, 0, 0,
     [](const char*, OptionValues& v) { v.progress = false; },
     "never show progress", nullptr, nullptr, kMarkingRuns, nullptr, nullptr},
    {"help", 'h', nullptr, ValueKind::kNone, 0, 0,
     [](const char*, OptionValues& v) { v.help = true; },
     "show this help and exit", nullptr, nullptr, kEveryRun, nullptr, nullptr},
    {"version", '\0', nullptr, ValueKind::kNone, 0, 0,
     [](const char*, OptionValues& v) { v.version = true; },
     "print quillbox's version, and what it decodes pictures with, and "
     "exit",
     nullptr, nullptr, kEveryRun, nullptr, nullptr},
};

}  // namespace

// The table has static storage, so the span and pointers to its entries stay valid for the whole
// run of the program.
std::span<const OptionSpec> option_table() { return kTable; }

const OptionSpec* option_with_keyword(std::string_view keyword) {
  for (const OptionSpec& option : kTable) {
    // The null test must come first, since comparing a string_view with a null pointer is
    // undefined.
    if (option.keyword != nullptr && keyword == option.keyword) return &option;
  }
  return nullptr;
}

std::string long_form(const OptionSpec& option) {
  return std::string("--") + option.long_name;
}

bool applies_to(const OptionSpec& option, bool check) {
  // For --html, whose modes are 1, a check run tests 1 & 2, which is 0; for an option of every run
  // it tests 3 & 2, which is not.
  return (option.modes & (check ? kCheckRuns : kMarkingRuns)) != 0;
}

std::string companion_error(const OptionSpec& option, bool check,
                            std::span<const OptionSpec* const> given) {
  // A check run never needs a companion: --ignore alone is accepted there, while a marking run
  // also wants --report.
  if (check || option.marking_needs == nullptr) return "";
  for (const OptionSpec* other : given) {
    // Made a string_view so that the characters are compared and not the two pointers.
    if (std::string_view(other->long_name) == option.marking_needs) return "";
  }
  return long_form(option) + " applies to marking runs only with --" +
         option.marking_needs;
}

// Words the error without testing for it, so it is meant for an option that applies_to() has
// refused; for one of every run the sentence would be untrue.
std::string mode_error(const OptionSpec& option, bool check) {
  return long_form(option) + (check
                                  ? " applies to marking runs, not to --check"
                                  : " applies to --check, not to marking runs");
}

int jobs_to_take(const OptionValues& values) {
  // The cap matters for the default alone: 2048 CPUs would give 1024 jobs, while a given number
  // was checked when read. --help gets its figure by calling this with empty values.
  // default_jobs() runs even when a number was given, as value_or takes its argument already
  // computed.
  return values.jobs.value_or(std::min(default_jobs(), kMaxJobs));
}

int64_t memory_budget_to_take(const OptionValues& values) {
  // Here the default is worked out only when no size was given.
  return values.memory_budget ? *values.memory_budget : default_memory_budget();
}

Selection selection_to_take(const OptionValues& values,
                            std::string_view dataset) {
  Selection selection;
  if (values.image_set) {
    // The one step here that reads from disk, and the one that can fail for a missing file. It
    // waits for `dataset` because a set given by name is looked up inside it.
    selection.image_set = read_image_set(dataset, *values.image_set);
  }
  // `sample` and `shard` may be empty and are passed on so, which keeps "not given" apart from any
  // number.
  selection.every = values.every;
  selection.sample = values.sample;
  selection.seed = values.seed;
  selection.shard = values.shard;
  return selection;
}

}  // namespace quillbox
