#include "check/check_printer.h"

#include <algorithm>

namespace quillbox {
namespace {

std::string padded_left(std::string text, size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string padded_right(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

void CheckPrinter::checked(const EntryCheck& entry) {
  if (!entry.is_picture) {
    // A picture the pass skips.
    bool printed = false;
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

void CheckPrinter::orphan(const Finding& finding) {
  // A finding of the annotation folder is about no picture.
  if (print(finding) && !finding.picture.empty()) {
    ++totals_.pictures_with_findings;
  }
}

bool CheckPrinter::print(const Finding& finding) {
  if (ignored_ && ignored_->contains(finding.kind)) {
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
    labels.push_back(quoted(*row.first));
    label_width = std::max(label_width, labels.back().size());
  }
  console_.write_line("");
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
