/*
 * Builds the --help text from the argument, option and exit status tables. help_text() sends each
 * entry through append_help_entry(), which sets the name in a left column and leaves the wrapping
 * of the description to append_wrapped(). The tables are also handed out as spans, over arrays
 * that last as long as the program.
 */
#include "options/help_text.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "options/option_table.h"

namespace quillbox {
namespace {

constexpr size_t kWidth = 79;
constexpr size_t kNameColumn = 18;  // "--colors auto|FILE"

constexpr ArgumentSpec kArguments[] = {
    {"DATASET",
     "dataset root holding JPEGImages/ (*.jpg) and Annotations/ (*.xml); the "
     "copies are written to DATASET/label/"},
    {"LABELS",
     "labels to draw in red, separated by '|', matched exactly [default: "
     "every label]; an empty LABELS chooses none"},
    {"DRAW_OTHER",
     "draw the other labels' boxes in blue; false only when empty [default: "
     "true]"},
    {"EXPORT_EMPTY",
     "write a copy stamped \"Missing XML\" or \"No Labels\" for a picture "
     "without annotation or without a chosen label; false only when empty "
     "[default: true]"},
};

constexpr ExitStatusSpec kExitStatuses[] = {
    {0, "done"},
    {1, "the run failed"},
    {2, "usage error"},
    {3, "--check found faults"},
};

// Appends `text` to `line`, cut at spaces into lines of at most kWidth
// columns, each further one indented as `line` is long; then the lines to
// `out`.
void append_wrapped(std::string& out, std::string line, std::string_view text) {
  // The length of what is already in `line` sets the column for the further lines, so callers pad
  // it first.
  const size_t indent = line.size();
  bool first_word = true;
  while (!text.empty()) {
    const size_t end = std::min(text.find(' '), text.size());
    const std::string_view word = text.substr(0, end);
    // After the last word `end` is the size itself, and removing one character more would be
    // undefined; hence the min().
    text.remove_prefix(std::min(end + 1, text.size()));
    // The 1 is the space before the word. A word too long for any line is not cut: it stands as
    // the first of its line and runs past kWidth.
    if (!first_word && line.size() + 1 + word.size() > kWidth) {
      out += line + "\n";
      line.assign(indent, ' ');
      first_word = true;
    }
    if (!first_word) line += ' ';
    line += word;
    first_word = false;
  }
  out += line + "\n";
}

}  // namespace

const char kCommandSummary[] =
    "Draws every annotated box of a dataset, with its label, onto a copy of "
    "its picture: chosen labels in red, the others in blue.";

std::span<const ArgumentSpec> positional_arguments() { return kArguments; }

std::span<const ExitStatusSpec> exit_statuses() { return kExitStatuses; }

// The value's name is repeated after the short and the long form, and an option without a short
// name starts with its long form.
std::string option_names(const OptionSpec& option) {
  const std::string value =
      option.value_name ? std::string(" ") + option.value_name : "";
  std::string names;
  if (option.short_name != '\0') {
    names = std::string{'-', option.short_name} + value + ", ";
  }
  return names + long_form(option) + value;
}

void append_help_entry(std::string& out, const std::string& name,
                       const std::string& text) {
  // Two blanks, the name column and two blanks make 22, which leaves 57 of the 79 columns for the
  // text. A name of 18 characters still fits beside its text; one of 19 gets a line of its own,
  // with the text starting below.
  const size_t indent = 2 + kNameColumn + 2;
  std::string line = "  " + name;
  if (line.size() + 2 > indent) {
    out += line + "\n";
    line.clear();
  }
  // Pads a short name, or the line just emptied, with blanks up to the text column.
  line.resize(indent, ' ');
  append_wrapped(out, std::move(line), text);
}

std::string help_text() {
  std::string out =
      "usage: quillbox [OPTIONS] [--] DATASET [LABELS [DRAW_OTHER "
      "[EXPORT_EMPTY]]]\n"
      "       quillbox --check [OPTIONS] [--] DATASET [LABELS]\n"
      "\n";
  // With an empty line to start from, the summary wraps without indent.
  append_wrapped(out, "", kCommandSummary);
  out += "\n";
  for (const ArgumentSpec& argument : positional_arguments()) {
    append_help_entry(out, argument.name, argument.help);
  }
  out +=
      "\n"
      "With --check, LABELS are the known labels [default: every label is\n"
      "known]; other labels are findings.\n"
      "\n"
      "options:\n";
  for (const OptionSpec& option : option_table()) {
    std::string text = option.help;
    if (option.modes == kMarkingRuns) text += "; not with --check";
    // A computed default comes before the fixed text, so 8 and "x" would read "[default: 8, x]".
    // Without a `default_text`, a computed one is not shown either.
    if (option.default_text) {
      text += " [default: ";
      if (option.computed_default) text += option.computed_default() + ", ";
      text += std::string(option.default_text) + "]";
    }
    append_help_entry(out, option_names(option), text);
  }
  append_help_entry(out, "--",
                    "end of options; everything after it is positional");
  out +=
      "\n"
      "Options are read only before the first positional argument.\n"
      "exit status:";
  // The first status follows the colon after a space and the others after a comma: "exit status: 0
  // done, 1 the run failed". This line is not wrapped, so longer meanings simply make it longer.
  const char* separator = " ";
  for (const ExitStatusSpec& exit : exit_statuses()) {
    out += separator;
    out += std::to_string(exit.status) + " " + exit.meaning;
    separator = ", ";
  }
  return out + "\n";
}

}  // namespace quillbox
