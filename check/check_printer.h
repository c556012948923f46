// The console side of a check: one line per finding as the check reaches
// it, then the table of labels and the closing count.
#ifndef QUILLBOX_CHECK_CHECK_PRINTER_H_
#define QUILLBOX_CHECK_CHECK_PRINTER_H_

#include <cstdint>
#include <optional>

#include "base/console.h"
#include "check/check_listener.h"
#include "check/label_statistics.h"

namespace quillbox {

struct CheckTotals {
  uint64_t findings = 0;  // those not ignored
  // Findings of the kinds left out; nullopt when no kind is.
  std::optional<uint64_t> ignored;
  // Pictures with at least one finding; an annotation without picture
  // counts as the picture of its name, a skipped picture as one.
  uint64_t pictures_with_findings = 0;
  uint64_t pictures = 0;  // ".jpg" entries checked
  uint64_t objects = 0;   // objects of the annotations that are not malformed
};

class CheckPrinter : public CheckListener {
 public:
  // Does not own `console`. `ignored`: kinds not printed and not among
  // the findings counted, but counted apart; nullopt when none is left out.
  explicit CheckPrinter(Console& console,
                        std::optional<FindingKinds> ignored = std::nullopt)
      : console_(console), ignored_(ignored) {
    if (ignored_) totals_.ignored = 0;
  }

  void checked(const EntryCheck& entry) override;
  void orphan(const Finding& finding) override;

  // Prints an empty line, the labels (label, objects, pictures; most
  // objects first) and the closing count (check_closing_line).
  void print_summary();

  const CheckTotals& totals() const { return totals_; }

 private:
  // Prints `finding` unless its kind is ignored; whether it was printed.
  bool print(const Finding& finding);

  Console& console_;
  std::optional<FindingKinds> ignored_;
  CheckTotals totals_;
  LabelStatistics labels_;
};

// "N findings in M pictures (P pictures and O objects checked)", with
// "; K ignored" inside the brackets when kinds are left out.
std::string check_closing_line(const CheckTotals& totals);

}  // namespace quillbox

#endif  // QUILLBOX_CHECK_CHECK_PRINTER_H_
