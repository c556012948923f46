/*
 * Feeds the report while a marking run goes: decide_entry() makes the check of a picture from what
 * the run has already read, committed_entry() adds it with the run's own outcome, and finished()
 * completes the document. listed() must come first, since both later steps look entries up through
 * the stored pointer.
 */
#include "report/marking_report.h"

#include "check/orphan_annotations.h"

namespace quillbox {
namespace {

// kMalformed has no counterpart among the kinds handled here, so a marking run does not report it.
ReportOutcome outcome_of(EntryOutcome::Kind kind) {
  switch (kind) {
    case EntryOutcome::Kind::kSkipped:
      return ReportOutcome::kSkipped;
    case EntryOutcome::Kind::kMissingXml:
      return ReportOutcome::kMissingXml;
    case EntryOutcome::Kind::kNoLabels:
      return ReportOutcome::kNoLabels;
    case EntryOutcome::Kind::kMarked:
      return ReportOutcome::kMarked;
  }
  return ReportOutcome::kSkipped;
}

}  // namespace

MarkingReport::MarkingReport(const std::string& dataset,
                             const BoxChoice& choice, const std::string& path,
                             std::vector<std::string> arguments,
                             FindingKinds ignored)
    : check_settings_(make_check_settings(dataset)),
      labels_to_draw_(choice.labels_to_draw),
      writer_(path, {"mark", dataset, std::move(arguments)}) {
  // The check has to read boxes with the run's own fractions setting, or its objects could differ
  // from the boxes that the run handles.
  check_settings_.fractions = choice.fractions;
  check_settings_.ignored = ignored;
  writer_.ignore(ignored);
}

FeatureNeeds MarkingReport::needs() const {
  return {.header = true, .tree = true, .decode_warnings = true};
}

void MarkingReport::listed(const std::vector<std::string>& names) {
  names_ = &names;
}

std::optional<EntryCheck> MarkingReport::decide_entry(
    const EntryReading& reading) {
  return check_entry(check_settings_, reading.names, reading);
}

void MarkingReport::committed_entry(const CommittedEntry& entry,
                                    EntryCheck* check) {
  // An entry that ended in an error is left out entirely, from the totals as well.
  if (entry.error) return;
  // Entries that are not pictures are not decided for the features; their
  // check reads nothing.
  const EntryCheck own =
      check ? EntryCheck() : check_entry(check_settings_, *names_, entry.index);
  // The outcome comes from the run's result, not from the check; the chosen labels only set each
  // box's "chosen" member.
  writer_.add_entry(entry.entry, check ? *check : own,
                    outcome_of(entry.result.kind), entry.result.jpg_out_file,
                    labels_to_draw_, entry.result.decode_warnings);
}

void MarkingReport::finished(int64_t /*total_draw_file*/) {
  // These findings must be added before finish(), which copies the spooled findings into the
  // document.
  find_annotations_without_picture(
      check_settings_, *names_,
      [&](const Finding& finding) { writer_.add_finding(finding); });
  writer_.finish();
}

}  // namespace quillbox
