// The console side of a check: one line per finding as the check reaches
// it, then the table of labels and the closing count.
#ifndef QUILLBOX_CHECK_CHECK_PRINTER_H_
#define QUILLBOX_CHECK_CHECK_PRINTER_H_

#include <cstdint>

#include "base/console.h"
#include "check/check_listener.h"
#include "check/label_statistics.h"

namespace quillbox {

struct CheckTotals {
  uint64_t findings = 0;
  // Pictures with at least one finding; an annotation without picture
  // counts as the picture of its name.
  uint64_t pictures_with_findings = 0;
  uint64_t pictures = 0;  // ".jpg" entries checked
  uint64_t objects = 0;   // objects of the annotations that are not malformed
};

class CheckPrinter : public CheckListener {
 public:
  // Does not own `console`.
  explicit CheckPrinter(Console& console) : console_(console) {}

  void checked(const EntryCheck& entry) override;
  void orphan(const Finding& finding) override;

  // Prints an empty line, the labels (label, objects, pictures; most
  // objects first) and "N findings in M pictures (P pictures and O
  // objects checked)".
  void print_summary();

  const CheckTotals& totals() const { return totals_; }

 private:
  Console& console_;
  CheckTotals totals_;
  LabelStatistics labels_;
};

// "N findings in M pictures (P pictures and O objects checked)".
std::string check_closing_line(const CheckTotals& totals);

}  // namespace quillbox

#endif  // QUILLBOX_CHECK_CHECK_PRINTER_H_
