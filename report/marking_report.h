// The report of a marking run: checks each entry from the header and the
// annotation the run read for it (no picture is decoded for it, nothing
// is read twice), adds it as the run commits it, and puts the report in
// place once the run has completed. A run that fails writes no report, so
// an earlier one stays.
#ifndef QUILLBOX_REPORT_MARKING_REPORT_H_
#define QUILLBOX_REPORT_MARKING_REPORT_H_

#include <optional>
#include <string>
#include <vector>

#include "annotation/box_choice.h"
#include "check/entry_check.h"
#include "feature/feature.h"
#include "report/report_writer.h"

namespace quillbox {

class MarkingReport : public FeatureOf<EntryCheck> {
 public:
  // The report of a run over the dataset at `dataset` that reads its
  // annotations as `choice` says, written to `path`; `arguments`: the
  // command's arguments after its name. Findings of `ignored` kinds are
  // left out.
  // Throws ReportTargetError for a path the run refuses, and WriteError
  // naming `path` when nothing can be written there.
  MarkingReport(const std::string& dataset, const BoxChoice& choice,
                const std::string& path, std::vector<std::string> arguments,
                FindingKinds ignored = {});

  FeatureNeeds needs() const override;
  void listed(const std::vector<std::string>& names) override;
  std::optional<EntryCheck> decide_entry(const EntryReading& reading) override;
  void committed_entry(const CommittedEntry& entry, EntryCheck* check) override;
  // Adds the annotations without picture and writes the report.
  // Throws WriteError or FileSystemError (Annotations/ cannot be listed).
  void finished(int64_t total_draw_file) override;

 private:
  // Every label is known: a marking run's LABELS are the chosen ones.
  CheckSettings check_settings_;
  std::optional<std::vector<std::string>> labels_to_draw_;
  ReportWriter writer_;
  const std::vector<std::string>* names_ = nullptr;
};

}  // namespace quillbox

#endif  // QUILLBOX_REPORT_MARKING_REPORT_H_
