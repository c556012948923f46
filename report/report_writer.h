// The report of a run (the command's --report FILE): one JSON document
// with the run's entries, its findings and its label statistics, written
// while the run goes in memory that does not grow with the entries, and
// put in place only once the run has completed. docs/report.schema.json
// describes it.
#ifndef QUILLBOX_REPORT_REPORT_WRITER_H_
#define QUILLBOX_REPORT_REPORT_WRITER_H_

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check/entry_check.h"
#include "check/finding.h"
#include "check/label_statistics.h"
#include "report/report_target.h"
#include "report/spool_file.h"

namespace quillbox {

// What a listing entry came to, or (in a check) would come to in a
// marking run with the same labels.
enum class ReportOutcome {
  kSkipped,     // not a ".jpg" entry
  kMissingXml,  // no annotation
  kNoLabels,    // no box of a chosen label
  kMarked,      // boxes drawn
  kMalformed,   // a check only: the annotation would end a marking run
};

// The outcomes in the order a report counts them, and their names there.
inline constexpr ReportOutcome kReportedOutcomes[] = {
    ReportOutcome::kMarked, ReportOutcome::kMissingXml,
    ReportOutcome::kNoLabels, ReportOutcome::kMalformed,
    ReportOutcome::kSkipped};
const char* report_outcome_name(ReportOutcome outcome);

struct ReportHeader {
  std::string mode;                    // "mark" or "check"
  std::string dataset;                 // the dataset root, as given
  std::vector<std::string> arguments;  // the command's, after its name
};

// The skipped entries by their extension (".JPG", ".txt"; "" for none),
// in the order of the extensions' bytes.
using SkippedExtensions = std::map<std::string, uint64_t>;

class ReportWriter {
 public:
  // Prepares the report at `path` (see report_target: decided here,
  // before the run reads anything); nothing appears there before finish().
  // Throws ReportTargetError for a path the run refuses, and WriteError
  // naming `path` when nothing can be written in its folder.
  ReportWriter(std::string path, ReportHeader header);

  // Adds listing entry `entry` (its name in the listing) as `check` found
  // it, with its outcome and the file the run wrote for it (empty when
  // none). `chosen_labels` are the labels the run chooses (nullopt: all),
  // which say which boxes are chosen; `decode_warnings` what the decoder
  // warned of on its picture, a line each. Its findings are added too.
  // A failure to write is kept for finish() to throw; from then on
  // nothing more is written.
  void add_entry(std::string_view entry, const EntryCheck& check,
                 ReportOutcome outcome, std::string_view output,
                 const std::optional<std::vector<std::string>>& chosen_labels,
                 std::string_view decode_warnings);
  // A finding of no listing entry (an annotation without picture).
  void add_finding(const Finding& finding);
  // Findings of `kinds` are left out of the report from now on.
  void ignore(FindingKinds kinds) { ignored_ = kinds; }

  // Writes the document to a temporary file beside `path` (or the file a
  // link there names) and renames it into place, replacing any earlier
  // one; on failure removes it and leaves an earlier file as it was. An
  // existing file that is not regular (a device, a FIFO) is written into
  // instead, after the process's own buffered output.
  // Throws WriteError naming `path`: the first failure of the report.
  void finish();

 private:
  void write_finding(const Finding& finding);
  template <typename Write>
  void guarded(Write write);

  std::string path_;
  ReportTarget target_;
  ReportHeader header_;
  SpoolFile entries_;
  SpoolFile findings_;
  uint64_t entry_count_ = 0;
  uint64_t finding_count_ = 0;
  FindingKinds ignored_;
  uint64_t pictures_ = 0;
  uint64_t objects_ = 0;
  uint64_t outcomes_[5] = {};
  SkippedExtensions skipped_;
  LabelStatistics labels_;
  std::string text_;  // the JSON of the entry being added
  std::exception_ptr failure_;
};

// The report's text up to its arguments' closing bracket, as written by
// quillbox `version`; what follows is ",\"entries\":[".
std::string report_head(std::string_view version, const ReportHeader& header);

// The counts that end a report, after its findings.
struct ReportTotals {
  uint64_t pictures = 0;
  uint64_t objects = 0;
  std::span<const uint64_t, 5> outcomes;  // by ReportOutcome
  const SkippedExtensions* skipped = nullptr;
  const LabelStatistics* labels = nullptr;
};

// The report's members "pictures" to "labels" (after "findings"'s closing
// "],\n"), without the document's closing brace.
std::string report_totals(const ReportTotals& totals);

}  // namespace quillbox

#endif  // QUILLBOX_REPORT_REPORT_WRITER_H_
