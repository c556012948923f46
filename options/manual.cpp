/*
 * Renders the option table twice, as a man page in roff and as a bash completion script, and
 * returns each as one string without touching a file. Both functions append to a string from top
 * to bottom, so the order of the statements is the order of the result. Fixed passages are
 * literals already written in the target language, while help texts, defaults and long names from
 * the tables pass through an escaping or pattern helper first. An option added to the table
 * therefore reaches both results with no change here, unless it brings a new ValueKind.
 */
#include "options/manual.h"

#include <cctype>

#include "options/help_text.h"
#include "options/option_table.h"

namespace quillbox {
namespace {

// `text` as roff takes it in a line of text: backslashes doubled as \e,
// dashes as \- (so that options are searched and copied as written), and
// a line that would begin with a control character guarded.
std::string roff(std::string_view text) {
  // The guard looks at the start of `text` alone, so `text` is meant to be a single line. The \&
  // it puts there prints nothing, but keeps a leading dot or quote from being read as a request.
  std::string out;
  if (!text.empty() && (text.front() == '.' || text.front() == '\'')) {
    out = "\\&";
  }
  // One pass over the input, so the backslashes added here are not themselves escaped: "--html"
  // becomes "\-\-html", where a later pass for backslashes would spoil it.
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

// "-j N, --jobs N" in bold names and italic values.
std::string roff_names(const OptionSpec& option) {
  // The value carries its own leading space, so a flag leaves neither a space nor empty font
  // changes behind its name.
  const std::string value =
      option.value_name ? " \\fI" + roff(option.value_name) + "\\fR" : "";
  std::string names;
  if (option.short_name != '\0') {
    // For --jobs the result is "\fB\-j\fR \fIN\fR, \fB\-\-jobs\fR \fIN\fR"; the value stands after
    // both forms.
    names = "\\fB\\-";
    names += option.short_name;
    names += "\\fR" + value + ", ";
  }
  return names + "\\fB" + roff(long_form(option)) + "\\fR" + value;
}

// The words of a bash case pattern: "-j|--jobs".
std::string case_pattern(const OptionSpec& option) {
  std::string pattern = long_form(option);
  if (option.short_name != '\0') {
    // The braces make a string of two characters. With parentheses the '-' would be taken as a
    // count, giving 45 copies of the letter in ASCII.
    pattern = std::string{'-', option.short_name} + "|" + pattern;
  }
  return pattern;
}

}  // namespace

// Every request, such as .TP or .SH, must begin a line, so each piece appended here ends in a
// newline before the next one starts.
std::string manual_page(std::string_view version) {
  std::string out = ".TH QUILLBOX 1 \"\" \"quillbox " + roff(version) +
                    "\" \"User Commands\"\n";
  // Not justified, and no word cut: options and paths stay as written.
  out +=
      ".nh\n"
      ".ad l\n"
      ".SH NAME\n"
      "quillbox \\- draw the annotated boxes of a VOC\\-style dataset onto "
      "copies of its pictures\n"
      ".SH SYNOPSIS\n"
      ".B quillbox\n"
      "[\\fIOPTIONS\\fR] [\\fB\\-\\-\\fR] \\fIDATASET\\fR [\\fILABELS\\fR "
      "[\\fIDRAW_OTHER\\fR [\\fIEXPORT_EMPTY\\fR]]]\n"
      ".br\n"
      ".B quillbox \\-\\-check\n"
      "[\\fIOPTIONS\\fR] [\\fB\\-\\-\\fR] \\fIDATASET\\fR [\\fILABELS\\fR]\n"
      ".SH DESCRIPTION\n";
  out += roff(kCommandSummary) + "\n";
  // The breaks between these literals are not breaks in the page. ".jpg" and ".PP" both start a
  // literal, but only ".PP" follows a \n; a \n before ".jpg" would turn it into an unknown request
  // and lose the line.
  out +=
      "For every entry of \\fIDATASET\\fR/JPEGImages/ whose name ends in "
      ".jpg, in the order the file system lists them, it prints one line "
      "and writes the marked copy into \\fIDATASET\\fR/label/; then the "
      "count of pictures marked. The output is byte for byte the same for "
      "every number of jobs.\n"
      ".PP\n"
      "With \\fB\\-\\-check\\fR it looks every annotation over against "
      "itself and its picture's header instead, one line per finding, and "
      "writes, creates and decodes nothing; \\fILABELS\\fR are then the "
      "known labels.\n"
      ".PP\n"
      "Options are read only before the first positional argument; "
      "\\fB\\-\\-\\fR ends them.\n"
      ".SS Arguments\n";
  // After .TP the next line is the tag and what follows it is the indented text, so the name and
  // its help must stay on separate lines.
  for (const ArgumentSpec& argument : positional_arguments()) {
    out += ".TP\n.I " + std::string(argument.name) + "\n" +
           roff(argument.help) + "\n";
  }
  out += ".SH OPTIONS\n";
  for (const OptionSpec& option : option_table()) {
    // A copy, since the table's text is constant and its first letter is raised here: "with
    // --check, also decode..." starts with "With". The cast to unsigned char is needed because
    // toupper is undefined for negative values.
    std::string help = option.help;
    help[0] =
        static_cast<char>(std::toupper(static_cast<unsigned char>(help[0])));
    // The full stop is added here, so help texts in the table end without one.
    out += ".TP\n" + roff_names(option) + "\n" + roff(help) + ".";
    // Tests for equality, not for a bit: kEveryRun is 3 and contains kMarkingRuns, yet must not
    // get this sentence. The check-only option, --decode, says so in its own help.
    if (option.modes == kMarkingRuns) out += " Not with \\fB\\-\\-check\\fR.";
    // computed_default is left out on purpose of place: its figure belongs to the machine that
    // runs it, and the page is made at build time.
    if (option.default_text) {
      out += " Default: " + roff(option.default_text) + ".";
    }
    out += "\n";
  }
  out += ".SH EXIT STATUS\n";
  for (const ExitStatusSpec& exit : exit_statuses()) {
    out += ".TP\n.B " + std::to_string(exit.status) + "\n" +
           roff(exit.meaning) + "\n";
  }
  // .IR sets its arguments in italic and roman by turns and joins them without spaces, so the
  // spaces here only switch the font: "DATASET /ImageSets/Main/ SET .txt" prints as
  // DATASET/ImageSets/Main/SET.txt with DATASET and SET in italic.
  out +=
      ".TP\n.B 128+N\n"
      "ended by signal N (SIGINT, SIGTERM, SIGHUP, ...), with no temporary "
      "file left\n"
      ".SH FILES\n"
      ".TP\n.IR DATASET /JPEGImages/*.jpg\n"
      "the pictures\n"
      ".TP\n.IR DATASET /Annotations/*.xml\n"
      "their annotations, one per picture, by base name\n"
      ".TP\n.IR DATASET /ImageSets/Main/ SET .txt\n"
      "the ids that \\fB\\-\\-image\\-set\\fR \\fISET\\fR takes\n"
      ".TP\n.IR DATASET /label/\n"
      "the marked copies; with \\fB\\-\\-html\\fR also index.html (the "
      "page, its data inside) and the thumbnails in .thumbs/\n"
      ".TP\n.IR DATASET /label/.quillbox\\- PID \\- N .tmp\n"
      "a picture being written, renamed into place once whole\n"
      ".SH EXAMPLES\n"
      "Every box of every picture, in red:\n"
      ".PP\n.RS\nquillbox ~/data/VOC2007\n.RE\n.PP\n"
      "Dogs and cats in red, the other labels in blue, on 8 threads:\n"
      ".PP\n.RS\nquillbox \\-j 8 ~/data/VOC2007 'dog|cat'\n.RE\n.PP\n"
      "50 pictures of the val split, a colour per label, and a page to "
      "review them:\n"
      ".PP\n.RS\nquillbox \\-\\-image\\-set val \\-\\-sample 50 \\-\\-colors "
      "auto \\-\\-html ~/data/VOC2007\n.RE\n.PP\n"
      "Check the annotations, knowing only three labels:\n"
      ".PP\n.RS\nquillbox \\-\\-check ~/data/VOC2007 'dog|cat|person'\n.RE\n"
      ".SH SEE ALSO\n"
      "The documentation of quillbox: usage.md, check.md, report.md.\n";
  return out;
}

// A single pass over the table collects the word list and the case patterns, which are then set
// into the fixed text of the script.
std::string bash_completion() {
  std::string words;
  std::string takes_value;
  // The case arms that complete a value, by the options that take it.
  std::string takes_nothing;
  std::string takes_file;
  std::string takes_colors;
  std::string takes_image_set;
  const auto add = [](std::string& list, const std::string& pattern) {
    // The bar goes between patterns only: "-j|--jobs" and then "--memory" give
    // "-j|--jobs|--memory".
    if (!list.empty()) list += '|';
    list += pattern;
  };
  for (const OptionSpec& option : option_table()) {
    if (!words.empty()) words += ' ';
    words += long_form(option);
    if (option.short_name != '\0') {
      words += " -";
      words += option.short_name;
    }
    // A flag must stay out of takes_value, or the script would skip the word after it as its
    // value.
    if (option.value_name == nullptr) continue;
    add(takes_value, case_pattern(option));
    // There is no default case, so a compiler that warns about unhandled enumerators points out a
    // new ValueKind here. kNone is listed for that reason, though flags have already been passed
    // over.
    switch (option.kind) {
      case ValueKind::kFile:
        add(takes_file, case_pattern(option));
        break;
      case ValueKind::kColors:
        add(takes_colors, case_pattern(option));
        break;
      case ValueKind::kImageSet:
        add(takes_image_set, case_pattern(option));
        break;
      case ValueKind::kNone:
      case ValueKind::kKinds:
      case ValueKind::kNumber:
      case ValueKind::kSize:
      case ValueKind::kShard:
        add(takes_nothing, case_pattern(option));
        break;
    }
  }
  // An empty pattern gives no arm at all, since a lone ")" would be a syntax error in bash.
  const auto arm = [](const std::string& pattern, const char* body) {
    return pattern.empty() ? std::string()
                           : "    " + pattern + ")\n" + body + "\n";
  };
  std::string out =
      "# bash completion of quillbox, made from its option table.\n"
      "\n"
      "_quillbox_files() {\n"
      "  compopt -o filenames 2>/dev/null\n"
      "  COMPREPLY+=($(compgen -f -- \"$1\"))\n"
      "}\n"
      "\n"
      "_quillbox() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev= i word dataset=\n"
      "  local options_done= options_over= before=0\n"
      "  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
      "  # --name=value comes split at '=' (COMP_WORDBREAKS).\n"
      "  if [[ $cur == = ]]; then\n"
      "    cur=\n"
      "  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then\n"
      "    prev=${COMP_WORDS[COMP_CWORD - 2]}\n"
      "  fi\n"
      "  # DATASET, wherever it is on the line, and the number of positional\n"
      "  # arguments before the word completed.\n"
      "  for ((i = 1; i < ${#COMP_WORDS[@]}; i++)); do\n"
      "    word=${COMP_WORDS[i]}\n"
      "    if [[ -z $options_done ]]; then\n"
      "      case $word in\n"
      "        --)\n"
      "          options_done=1\n"
      "          ((i < COMP_CWORD)) && options_over=1\n"
      "          continue ;;\n";
  // This arm stands before "-*", which would match the same options, because case takes the first
  // match. It steps over the value, and over a separate "=" before it: in "-j 4 voc" the 4 is
  // passed and voc becomes the dataset.
  if (!takes_value.empty()) {
    out += "        " + takes_value +
           ")\n"
           "          [[ ${COMP_WORDS[i + 1]} == = ]] && ((i++))\n"
           "          ((i++))\n"
           "          continue ;;\n";
  }
  // The scan runs on past the cursor to find DATASET there too, but `before` counts just the
  // positionals left of it. The word being completed is never counted, as it is unfinished.
  out +=
      "        -*) continue ;;\n"
      "      esac\n"
      "      ((i == COMP_CWORD)) && continue\n"
      "      options_done=1\n"
      "    fi\n"
      "    ((i == COMP_CWORD)) && continue\n"
      "    [[ -z $dataset ]] && dataset=$word\n"
      "    ((i < COMP_CWORD)) && ((before++))\n"
      "  done\n"
      "  COMPREPLY=()\n"
      "  case $prev in\n";
  out += arm(takes_nothing, "      return 0 ;;");
  out += arm(takes_file, "      _quillbox_files \"$cur\"\n      return 0 ;;");
  // The assignment must come first: _quillbox_files appends to COMPREPLY, so the files would be
  // lost if "auto" were assigned after them.
  out += arm(takes_colors,
             "      COMPREPLY=($(compgen -W auto -- \"$cur\"))\n"
             "      _quillbox_files \"$cur\"\n"
             "      return 0 ;;");
  // With no dataset on the line the current folder stands in for it. The -f test drops the bare
  // pattern that bash leaves when no .txt matches; the two expansions cut
  // "voc/ImageSets/Main/val.txt" to "val.txt" and then to "val".
  out += arm(takes_image_set,
             "      local sets=${dataset:-.}/ImageSets/Main set\n"
             "      if [[ $cur != */* && -d $sets ]]; then\n"
             "        for set in \"$sets\"/*.txt; do\n"
             "          [[ -f $set ]] || continue\n"
             "          set=${set##*/}\n"
             "          set=${set%.txt}\n"
             "          [[ $set == \"$cur\"* ]] && COMPREPLY+=(\"$set\")\n"
             "        done\n"
             "      fi\n"
             "      [[ $cur == */* ]] && _quillbox_files \"$cur\"\n"
             "      return 0 ;;");
  // The test of `before` precedes the one for a dash, so "quillbox voc -" offers nothing: options
  // end at the first positional. "--" is added by hand because it is not in the table.
  out +=
      "  esac\n"
      "  ((before > 0)) && return 0\n"
      "  if [[ -z $options_over && $cur == -* ]]; then\n"
      "    COMPREPLY=($(compgen -W \"" +
      words +
      " --\" -- \"$cur\"))\n"
      "  else\n"
      "    compopt -o filenames 2>/dev/null\n"
      "    COMPREPLY=($(compgen -d -- \"$cur\"))\n"
      "  fi\n"
      "  return 0\n"
      "}\n"
      "complete -F _quillbox quillbox\n";
  return out;
}

}  // namespace quillbox
