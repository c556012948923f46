/*
 * Chooses a colour for a label from three sources in order: the table parsed from a text file, the
 * colours spread over frequent labels, and a hash of the label into a fixed palette. Parsing
 * accepts one label and colour per line and throws OptionFileError with the line number at the
 * first bad one. spread() adds to the object and consults the table, so call it before asking
 * color_of() for colours that should reflect it.
 */
#include "marking/label_colors.h"

#include <optional>
#include <set>
#include <utility>

#include "base/error.h"
#include "base/text_file.h"

namespace quillbox {
namespace {

// Twelve colours that stay apart from each other and from the grey and
// brown of most photographs, as 0xRRGGBB.
constexpr unsigned kPalette[] = {
    0xe6194b,  // red
    0x3cb44b,  // green
    0xffe119,  // yellow
    0x4363d8,  // blue
    0xf58231,  // orange
    0x911eb4,  // purple
    0x42d4f4,  // cyan
    0xf032e6,  // magenta
    0xbfef45,  // lime
    0x469990,  // teal
    0x9a6324,  // brown
    0x000075,  // navy
};

// OpenCV wants blue first, so the low byte leads: 0xf58231 becomes (49, 130, 245).
cv::Scalar bgr(unsigned rgb) {
  return cv::Scalar(rgb & 0xff, (rgb >> 8) & 0xff, (rgb >> 16) & 0xff);
}

// Counting '\r' as blank lets files with CRLF line ends parse like those with plain newlines.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::optional<cv::Scalar> parse_color(std::string_view text) {
  // Exactly '#' and six digits, so the value below cannot exceed 0xffffff. A short form such as
  // #fff is refused.
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  unsigned rgb = 0;
  for (const char c : text.substr(1)) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    rgb = rgb * 16 + static_cast<unsigned>(digit);
  }
  return bgr(rgb);
}

// Reads the label at the start of `line`, plain or quoted, and removes it.
// Returns nullopt for an unterminated quote.
std::optional<std::string> take_label(std::string_view& line) {
  std::string label;
  // `line` must not be empty, since front() is undefined then; the parser skips empty lines before
  // calling.
  if (line.front() != '"') {
    size_t end = 0;
    while (end < line.size() && !is_blank(line[end])) ++end;
    label = line.substr(0, end);
    line.remove_prefix(end);
    return label;
  }
  for (size_t at = 1; at < line.size(); ++at) {
    if (line[at] == '"') {
      line.remove_prefix(at + 1);
      return label;
    }
    // A backslash makes the next character literal, so "a\"b" in quotes reads as a"b. One at the
    // very end of the line has nothing to escape, is added as itself, and the quote then counts as
    // unterminated.
    if (line[at] == '\\' && at + 1 < line.size()) ++at;
    label += line[at];
  }
  return std::nullopt;
}

std::string_view trim_front(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  return text;
}

}  // namespace

const std::vector<cv::Scalar>& label_palette() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::vector<cv::Scalar> palette = [] {
    std::vector<cv::Scalar> colors;
    for (const unsigned rgb : kPalette) colors.push_back(bgr(rgb));
    return colors;
  }();
  return palette;
}

size_t palette_index(std::string_view label) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : label) {
    // Where char is signed, a byte above 0x7f would be sign-extended without this cast and hash
    // differently than on other platforms. The 64-bit product wraps, which is well defined for
    // unsigned types.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return static_cast<size_t>(hash % std::size(kPalette));
}

LabelColors::LabelColors(std::map<std::string, cv::Scalar, std::less<>> table)
    : table_(std::move(table)) {}

void LabelColors::spread(const std::vector<std::string>& by_frequency,
                         size_t distinct) {
  const size_t size = std::size(kPalette);
  std::set<size_t> taken;
  // Labels that have a table colour count towards `distinct` too, since k advances past them.
  for (size_t k = 0; k < by_frequency.size() && k < distinct; ++k) {
    const std::string& label = by_frequency[k];
    if (const auto it = table_.find(label); it != table_.end()) {
      // A table colour that is a palette colour is held like one.
      for (size_t index = 0; index < size; ++index) {
        if (label_palette()[index] == it->second) taken.insert(index);
      }
      continue;
    }
    // A repeated label, or one from an earlier call, keeps the colour it got first.
    if (spread_.count(label)) continue;
    size_t index = palette_index(label);
    // Starts at the label's hash colour and steps to the next free one, wrapping from 11 to 0.
    // With all twelve taken, twelve steps lead back to the start, so the label shares its hash
    // colour with another.
    for (size_t tries = 0; tries < size && taken.count(index); ++tries) {
      index = (index + 1) % size;
    }
    taken.insert(index);
    spread_.emplace(label, label_palette()[index]);
  }
}

cv::Scalar LabelColors::color_of(std::string_view label) const {
  if (const auto it = table_.find(label); it != table_.end()) {
    return it->second;
  }
  if (const auto it = spread_.find(label); it != spread_.end()) {
    return it->second;
  }
  return label_palette()[palette_index(label)];
}

LabelColors parse_label_colors(std::string_view text, const std::string& path) {
  std::map<std::string, cv::Scalar, std::less<>> table;
  std::map<std::string, int, std::less<>> first_line;
  int number = 0;
  while (!text.empty()) {
    // find gives npos on a last line without a newline; the min turns that into the end of the
    // text.
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = trim_front(text.substr(0, end));
    // Skips the newline too, but is capped because removing more than the remaining size is
    // undefined.
    text.remove_prefix(std::min(end + 1, text.size()));
    // Counted before blank and comment lines are skipped, so that errors name the line as an
    // editor shows it.
    ++number;
    // A label that itself begins with '#' must therefore be quoted.
    if (line.empty() || line.front() == '#') continue;
    const auto fail = [&](const std::string& reason) {
      throw OptionFileError(path, number, reason);
    };
    // Noted now because take_label removes the quote from `line`.
    const bool quoted = line.front() == '"';
    const std::optional<std::string> label = take_label(line);
    if (!label) fail("unterminated quoted label");
    // Must be tested before the blanks are trimmed away: it is what refuses a colour written
    // directly against a closing quote, as in "dog"#ff0000.
    const bool separated = !line.empty() && is_blank(line.front());
    line = trim_front(line);
    size_t color_end = 0;
    while (color_end < line.size() && !is_blank(line[color_end])) ++color_end;
    const std::string_view color_text = line.substr(0, color_end);
    if (!separated || color_text.empty()) {
      fail("expected a label and a colour #rrggbb");
    }
    const std::string_view rest = trim_front(line.substr(color_end));
    const std::optional<cv::Scalar> color = parse_color(color_text);
    if (!color) {
      // "traffic light #ff0000": the label's second word read as its colour.
      const char* const hint =
          !quoted && !rest.empty()
              ? " (a label with spaces goes in double quotes)"
              : "";
      fail("bad colour \"" + std::string(color_text) + "\": expected #rrggbb" +
           hint);
    }
    if (!rest.empty()) {
      fail("unexpected text after the colour: \"" + std::string(rest) + "\"");
    }
    // A second colour for a label is an error and does not override the first; the message names
    // the earlier line.
    if (const auto it = first_line.find(*label); it != first_line.end()) {
      fail("label \"" + *label + "\" already has a colour (line " +
           std::to_string(it->second) + ")");
    }
    first_line.emplace(*label, number);
    table.emplace(*label, *color);
  }
  return LabelColors(std::move(table));
}

LabelColors read_label_colors(const std::string& path) {
  return parse_label_colors(read_text_file(path, "colour table"), path);
}

}  // namespace quillbox
