/*
 * Writes findings to the console as they arrive and keeps the counts for a closing summary.
 * checked() and orphan() both go through print(), which either writes a finding or counts it as
 * ignored and tells the caller which, so a picture whose findings are all ignored does not count
 * as having any. print_summary() shows what has been gathered so far and so belongs after the last
 * entry.
 */
#include "check/check_printer.h"

#include <algorithm>
#include <string_view>

namespace quillbox {
namespace {

// Counts bytes, not columns, which is enough for the digits it is given. Longer text is returned
// uncut.
std::string padded_left(std::string text, size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// Columns a terminal gives the code point `c`: 0 for a combining mark, 2
// for a wide or full-width one (East Asian, emoji), 1 otherwise.
size_t columns_of(char32_t c) {
  if ((c >= 0x300 && c <= 0x36f) || (c >= 0x200b && c <= 0x200f)) return 0;
  const bool wide =
      (c >= 0x1100 && c <= 0x115f) ||
      (c >= 0x2e80 && c <= 0xa4cf && c != 0x303f) ||
      (c >= 0xac00 && c <= 0xd7a3) || (c >= 0xf900 && c <= 0xfaff) ||
      (c >= 0xfe30 && c <= 0xfe4f) || (c >= 0xff00 && c <= 0xff60) ||
      (c >= 0xffe0 && c <= 0xffe6) || (c >= 0x1f300 && c <= 0x1f64f) ||
      (c >= 0x1f900 && c <= 0x1f9ff) || (c >= 0x20000 && c <= 0x3fffd);
  return wide ? 2 : 1;
}

// The columns `text` takes on a terminal: UTF-8 read as code points, any
// byte that is not part of one a column of its own.
size_t display_width(std::string_view text) {
  size_t width = 0;
  for (size_t k = 0; k < text.size();) {
    const auto lead = static_cast<unsigned char>(text[k]);
    // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start one,
    // such as a stray continuation byte.
    const size_t length = lead < 0x80           ? 1
                          : (lead >> 5) == 0x6  ? 2
                          : (lead >> 4) == 0xe  ? 3
                          : (lead >> 3) == 0x1e ? 4
                                                : 0;
    bool whole = length > 0 && k + length <= text.size();
    // The mask drops the length bits. For E4 B8 AD the length is 3, the mask 0x0f leaves 4, and
    // the two following bytes make it 0x138 and then 0x4e2d, a wide character of 2 columns.
    char32_t c = length == 1 ? lead : lead & (0x7f >> length);
    for (size_t n = 1; whole && n < length; ++n) {
      const auto next = static_cast<unsigned char>(text[k + n]);
      whole = (next & 0xc0) == 0x80;
      c = (c << 6) | (next & 0x3f);
    }
    // Steps over one byte only, so that a valid character right after a broken sequence is still
    // recognised.
    if (!whole) {
      ++width;
      ++k;
      continue;
    }
    width += columns_of(c);
    k += length;
  }
  return width;
}

std::string padded_right(std::string text, size_t width) {
  const size_t shown = display_width(text);
  if (shown < width) text.append(width - shown, ' ');
  return text;
}

}  // namespace

void CheckPrinter::checked(const EntryCheck& entry) {
  if (!entry.is_picture) {
    // A picture the pass skips.
    bool printed = false;
    // `|=` calls print() for every finding; a short-circuiting `||` would stop printing after the
    // first. Skipped pictures add nothing to the picture, object and label counts.
    for (const Finding& finding : entry.findings) printed |= print(finding);
    if (printed) ++totals_.pictures_with_findings;
    return;
  }
  ++totals_.pictures;
  totals_.objects += entry.objects.size();
  labels_.add(entry.objects);
  bool printed = false;
  for (const Finding& finding : entry.findings) printed |= print(finding);
  if (printed) ++totals_.pictures_with_findings;
}

// print() stands first in the condition so that a finding without a picture is still written.
void CheckPrinter::orphan(const Finding& finding) {
  // A finding of the annotation folder is about no picture.
  if (print(finding) && !finding.picture.empty()) {
    ++totals_.pictures_with_findings;
  }
}

bool CheckPrinter::print(const Finding& finding) {
  if (ignored_ && ignored_->contains(finding.kind)) {
    // Needs `totals_.ignored` to hold a value whenever `ignored_` is set.
    ++*totals_.ignored;
    return false;
  }
  console_.write_line(finding_line(finding));
  ++totals_.findings;
  return true;
}

void CheckPrinter::print_summary() {
  const auto rows = labels_.by_objects();
  size_t label_width = 5;  // "label"
  std::vector<std::string> labels;
  labels.reserve(rows.size());
  for (const auto& row : rows) {
    // Quoted once and kept, so that the width is measured on the same text the rows print.
    labels.push_back(quoted(*row.first));
    label_width = std::max(label_width, display_width(labels.back()));
  }
  console_.write_line("");
  // Each number column is a space plus 9 places, which the heading's spacing matches so that its
  // words end where the numbers do.
  console_.write_line(padded_right("label", label_width) +
                      "   objects  pictures");
  for (size_t k = 0; k < rows.size(); ++k) {
    console_.write_line(
        padded_right(labels[k], label_width) + " " +
        padded_left(std::to_string(rows[k].second->objects), 9) + " " +
        padded_left(std::to_string(rows[k].second->pictures), 9));
  }
  console_.write_line(check_closing_line(totals_));
}

// The ignored part appears whenever that count is set, even at 0. The first picture count can
// exceed the second, since it also takes in skipped pictures and orphan findings.
std::string check_closing_line(const CheckTotals& totals) {
  return std::to_string(totals.findings) + " findings in " +
         std::to_string(totals.pictures_with_findings) + " pictures (" +
         std::to_string(totals.pictures) + " pictures and " +
         std::to_string(totals.objects) + " objects checked" +
         (totals.ignored ? "; " + std::to_string(*totals.ignored) + " ignored"
                         : "") +
         ")";
}

}  // namespace quillbox
