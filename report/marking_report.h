// The report of a marking run: follows the run entry by entry, checks
// each committed entry's annotation and picture header (no picture is
// decoded for it), and puts the report in place once the run has
// completed. A run that fails writes no report, so an earlier one stays.
#ifndef QUILLBOX_REPORT_MARKING_REPORT_H_
#define QUILLBOX_REPORT_MARKING_REPORT_H_

#include <string>
#include <vector>

#include "check/entry_check.h"
#include "report/check_ahead.h"
#include "report/report_writer.h"
#include "run/entry_listener.h"
#include "run/run_settings.h"

namespace quillbox {

class MarkingReport : public EntryListener {
 public:
  // `arguments`: the command's arguments after its name. With `jobs`
  // above 1 the entries are checked on a thread of the report's own,
  // ahead of the run's commits.
  // Throws WriteError naming `path` when nothing can be written there.
  MarkingReport(const RunSettings& settings, const std::string& path,
                std::vector<std::string> arguments, int jobs = 1);

  void listed(const std::vector<std::string>& names) override;
  void selected(const std::vector<size_t>& indices) override;
  void committed(const CommittedEntry& entry) override;
  // Adds the annotations without picture and writes the report.
  // Throws WriteError or FileSystemError (Annotations/ cannot be listed).
  void finished(int64_t total_draw_file) override;

 private:
  const RunSettings& settings_;
  // Every label is known: a marking run's LABELS are the chosen ones.
  CheckSettings check_settings_;
  ReportWriter writer_;
  const std::vector<std::string>* names_ = nullptr;
  const bool ahead_;
  CheckAhead checks_;
};

}  // namespace quillbox

#endif  // QUILLBOX_REPORT_MARKING_REPORT_H_
