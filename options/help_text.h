// The command's --help, made from the option table.
#ifndef QUILLBOX_OPTIONS_HELP_TEXT_H_
#define QUILLBOX_OPTIONS_HELP_TEXT_H_

#include <span>
#include <string>

namespace quillbox {

// One positional argument of the command and what it is.
struct ArgumentSpec {
  const char* name;  // "DATASET"
  const char* help;  // with its default, if any, in the help's form
};

// DATASET, LABELS, DRAW_OTHER and EXPORT_EMPTY, in their order.
std::span<const ArgumentSpec> positional_arguments();

struct OptionSpec;

// How an option is written with its value: "-j N, --jobs N", "--html".
std::string option_names(const OptionSpec& option);

// One exit status of the command and what it means.
struct ExitStatusSpec {
  int status;
  const char* meaning;  // "usage error"
};

// 0 to 3, in their order.
std::span<const ExitStatusSpec> exit_statuses();

// What the command is, in one sentence.
extern const char kCommandSummary[];

// The whole --help text: usage lines, arguments, every option of
// option_table() with its default (as computed on this machine) and the
// runs it does not apply to, and the exit statuses.
std::string help_text();

// "  NAME  text", `text` wrapped to 79 columns and indented under the
// column that follows NAME; appended to `out`.
void append_help_entry(std::string& out, const std::string& name,
                       const std::string& text);

}  // namespace quillbox

#endif  // QUILLBOX_OPTIONS_HELP_TEXT_H_
