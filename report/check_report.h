// The report of a check (quillbox --check --report FILE): every entry with
// the outcome a marking run with the same labels would give it, and every
// finding. finish() puts it in place.
#ifndef QUILLBOX_REPORT_CHECK_REPORT_H_
#define QUILLBOX_REPORT_CHECK_REPORT_H_

#include <string>
#include <vector>

#include "check/check_listener.h"
#include "report/report_writer.h"

namespace quillbox {

class CheckReport : public CheckListener {
 public:
  // `arguments`: the command's arguments after its name. The known labels
  // of `settings` are taken as the chosen ones; its ignored kinds are
  // left out.
  // Throws WriteError naming `path` when nothing can be written there.
  CheckReport(const CheckSettings& settings, const std::string& path,
              std::vector<std::string> arguments);

  void listed(const std::vector<std::string>& names) override;
  void checked(const EntryCheck& entry) override;
  void orphan(const Finding& finding) override;
  // Writes the report once the check has completed. Throws WriteError.
  void finish() { writer_.finish(); }

 private:
  const CheckSettings& settings_;
  ReportWriter writer_;
  const std::vector<std::string>* names_ = nullptr;
};

}  // namespace quillbox

#endif  // QUILLBOX_REPORT_CHECK_REPORT_H_
