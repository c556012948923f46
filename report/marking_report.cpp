/*
 * Joins two sources for each entry: the outcome and output file come from the run, the boxes and
 * findings from a check of the same entry. listed() must come first, since the other calls read
 * the names through the kept pointer, and finished() last, since it completes the report.
 */
#include "report/marking_report.h"

#include "check/dataset_check.h"

namespace quillbox {
namespace {

ReportOutcome outcome_of(EntryResult::Kind kind) {
  switch (kind) {
    case EntryResult::Kind::kSkipped:
      return ReportOutcome::kSkipped;
    case EntryResult::Kind::kMissingXml:
      return ReportOutcome::kMissingXml;
    case EntryResult::Kind::kNoLabels:
      return ReportOutcome::kNoLabels;
    case EntryResult::Kind::kMarked:
      return ReportOutcome::kMarked;
  }
  return ReportOutcome::kSkipped;
}

}  // namespace

// checks_ keeps a reference to check_settings_, which is declared earlier and so is built before
// it and destroyed after it, when the thread has been joined.
MarkingReport::MarkingReport(const RunSettings& settings,
                             const std::string& path,
                             std::vector<std::string> arguments, int jobs)
    : settings_(settings),
      check_settings_(make_check_settings(settings.in_dir)),
      writer_(path, {"mark", settings.in_dir, std::move(arguments)}),
      ahead_(jobs > 1),
      checks_(check_settings_) {}

void MarkingReport::listed(const std::vector<std::string>& names) {
  names_ = &names;
}

void MarkingReport::selected(const std::vector<size_t>& indices) {
  // Without start(), take() does each check on the committing thread.
  if (ahead_) checks_.start(*names_, indices);
}

void MarkingReport::committed(const CommittedEntry& entry) {
  // A failed entry is neither counted nor written.
  if (entry.error) return;
  const EntryCheck check = checks_.take(*names_, entry.index);
  writer_.add_entry(entry.entry, check, outcome_of(entry.result.kind),
                    entry.result.jpg_out_file, settings_.choice.labels_to_draw);
}

void MarkingReport::finished(int64_t /*total_draw_file*/) {
  find_annotations_without_picture(
      check_settings_, *names_,
      [&](const Finding& finding) { writer_.add_finding(finding); });
  writer_.finish();
}

}  // namespace quillbox
