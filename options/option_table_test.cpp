/*
 * Checks the option table against the usage document and the help text, and its names and keywords
 * for clashes. Each test walks option_table() itself and leaves nothing for the next. The document
 * is read from the source tree at run time and reduced to a set of names to compare.
 */
#include "options/option_table.h"

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "options/help_text.h"

namespace quillbox {
namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  // A file that cannot be opened gives an empty string, so a missing document shows up as an empty
  // set of names.
  text << in.rdbuf();
  return text.str();
}

// Every "-x" and "--name" in the first column of docs/usage.md's option
// table: the rows whose first cell begins with a dash.
std::set<std::string> documented_names() {
  const std::string usage = read_text(QUILLBOX_SOURCE_DIR "/docs/usage.md");
  std::set<std::string> names;
  std::istringstream lines(usage);
  // The capture leaves out the backtick and stops at a space: "`-x N`, `--name N`" gives "-x" and
  // "--name".
  const std::regex name("`(--?[a-z][a-z-]*)");
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("| `-")) continue;
    // The bar that opens the row has no space before it, so the first " | " found is the end of
    // the first cell.
    const std::string cell = line.substr(0, line.find(" | "));
    for (std::sregex_iterator it(cell.begin(), cell.end(), name), end;
         it != end; ++it) {
      names.insert((*it)[1]);
    }
  }
  return names;
}

TEST(OptionTable, UsageDocumentsEveryOptionAndNoOther) {
  std::set<std::string> declared;
  for (const OptionSpec& option : option_table()) {
    declared.insert(long_form(option));
    if (option.short_name != '\0') {
      declared.insert(std::string{'-', option.short_name});
    }
  }
  EXPECT_EQ(documented_names(), declared);
}

TEST(OptionTable, NamesAndKeywordsAreEachTakenOnce) {
  std::set<std::string> names;
  std::set<std::string> keywords;
  for (const OptionSpec& option : option_table()) {
    // Names go in without dashes, so a one-letter long name would also clash with the same short
    // name.
    EXPECT_TRUE(names.insert(option.long_name).second) << option.long_name;
    if (option.short_name != '\0') {
      EXPECT_TRUE(names.insert(std::string(1, option.short_name)).second);
    }
    if (option.keyword == nullptr) continue;
    EXPECT_TRUE(keywords.insert(option.keyword).second) << option.keyword;
    // Compares addresses: the lookup has to return the table's own element, not an equal copy.
    EXPECT_EQ(option_with_keyword(option.keyword), &option);
  }
  EXPECT_EQ(option_with_keyword("on_line"), nullptr);
}

TEST(OptionTable, HelpShowsEveryOptionWithItsDefault) {
  const std::string help = help_text();
  for (const OptionSpec& option : option_table()) {
    const std::string names =
        "  " +
        (option.short_name != '\0'
             ? std::string{'-', option.short_name} +
                   (option.value_name ? std::string(" ") + option.value_name
                                      : "") +
                   ", "
             : "") +
        long_form(option) +
        (option.value_name ? std::string(" ") + option.value_name : "");
    // Followed by its help, or by a line break when the names are long.
    EXPECT_TRUE(help.find("\n" + names + " ") != std::string::npos ||
                help.find("\n" + names + "\n") != std::string::npos)
        << names;
    if (option.default_text == nullptr) continue;
    // The default's last word, wherever the lines are cut.
    const std::string text = option.default_text;
    // For a one-word default rfind gives npos, and npos + 1 wraps to 0, so the whole text is
    // sought.
    EXPECT_NE(help.find(text.substr(text.rfind(' ') + 1) + "]"),
              std::string::npos)
        << option.long_name;
  }
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 79u) << line;
  }
}

}  // namespace
}  // namespace quillbox
