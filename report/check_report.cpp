/*
 * Maps what a check found for each entry to a report outcome and passes it to the ReportWriter,
 * which spools it until finish(). listed() has to come before the first checked(), which looks
 * names up by entry index.
 */
#include "report/check_report.h"

#include <algorithm>

namespace quillbox {

CheckReport::CheckReport(const CheckSettings& settings, const std::string& path,
                         std::vector<std::string> arguments)
    : settings_(settings),
      writer_(path, {"check", settings.in_dir, std::move(arguments)}) {
  writer_.ignore(settings.ignored);
}

void CheckReport::listed(const std::vector<std::string>& names) {
  // Only the address is kept, so the caller's vector must stay alive until the last checked().
  names_ = &names;
}

void CheckReport::checked(const EntryCheck& entry) {
  const auto& labels = settings_.known_labels;
  ReportOutcome outcome = ReportOutcome::kSkipped;
  if (!entry.is_picture) {
    outcome = ReportOutcome::kSkipped;
  } else if (!entry.has_annotation) {
    outcome = ReportOutcome::kMissingXml;
  } else if (entry.malformed) {
    outcome = ReportOutcome::kMalformed;
  } else {
    // With no label list any object is enough. An annotation without objects still gives
    // kNoLabels, as any_of over nothing is false; an object without a label name cannot match a
    // list.
    const bool any_chosen = std::any_of(
        entry.objects.begin(), entry.objects.end(),
        [&](const CheckedObject& object) {
          const auto& label = object.box.label_name;
          return !labels || (label && std::find(labels->begin(), labels->end(),
                                                *label) != labels->end());
        });
    outcome = any_chosen ? ReportOutcome::kMarked : ReportOutcome::kNoLabels;
  }
  writer_.add_entry((*names_)[entry.index], entry, outcome, "", labels, "");
}

void CheckReport::orphan(const Finding& finding) {
  writer_.add_finding(finding);
}

}  // namespace quillbox
