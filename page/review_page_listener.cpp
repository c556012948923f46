#include "page/review_page_listener.h"

#include "check/dataset_check.h"
#include "page/thumbnail.h"

namespace quillbox {
namespace {

// Hands the check's findings to the page entries they belong to; both come
// in listing order.
class FindingsCollector : public CheckListener {
 public:
  FindingsCollector(ReviewPage& page, const std::vector<size_t>& indices)
      : page_(page), indices_(indices) {}

  void checked(const EntryCheck& entry) override {
    while (next_ < indices_.size() && indices_[next_] < entry.index) ++next_;
    if (next_ == indices_.size() || indices_[next_] != entry.index) return;
    std::vector<std::string> lines;
    for (const Finding& finding : entry.findings) {
      lines.push_back(finding_line(finding));
    }
    page_.add_findings(next_++, lines);
  }
  void orphan(const Finding& finding) override {
    page_.add_orphan(finding_line(finding));
  }

 private:
  ReviewPage& page_;
  const std::vector<size_t>& indices_;
  size_t next_ = 0;
};

PageEntry::Outcome outcome_of(EntryResult::Kind kind) {
  switch (kind) {
    case EntryResult::Kind::kMissingXml:
      return PageEntry::Outcome::kMissingXml;
    case EntryResult::Kind::kNoLabels:
      return PageEntry::Outcome::kNoLabels;
    case EntryResult::Kind::kMarked:
    case EntryResult::Kind::kSkipped:
      break;
  }
  return PageEntry::Outcome::kMarked;
}

}  // namespace

ReviewPageListener::ReviewPageListener(const RunSettings& settings)
    : dataset_(settings.in_dir), label_out_dir_(settings.label_out_dir) {}

void ReviewPageListener::attach(RunOptions& options) {
  jobs_ = options.jobs;
  options.make_thumbnail = make_thumbnail;
  options.listeners.push_back(this);
}

void ReviewPageListener::listed(const std::vector<std::string>& names) {
  page_.emplace(dataset_, label_out_dir_, names.size(), /*checked=*/true);
}

void ReviewPageListener::committed(const CommittedEntry& entry) {
  const EntryResult& result = entry.result;
  // The entry that ends the run: there will be no page.
  if (entry.error || result.kind == EntryResult::Kind::kSkipped) return;
  PageEntry page_entry;
  page_entry.position = entry.index + 1;
  page_entry.name = result.name;
  page_entry.outcome = outcome_of(result.kind);
  page_entry.written = !result.jpg_out_file.empty();
  page_entry.line = result.line;
  page_entry.label_bboxes = result.boxes.label_bboxes;
  page_entry.other_bboxes = result.boxes.other_bboxes;
  page_->add(page_entry, result.jpg_out_file, result.thumbnail);
  listing_indices_.push_back(entry.index);
}

void ReviewPageListener::finished(int64_t /*total_draw_file*/) {
  // Every label is known here: LABELS chose what to draw, not what may be.
  FindingsCollector collector(*page_, listing_indices_);
  check_dataset(make_check_settings(dataset_), {&collector}, {.jobs = jobs_});
  page_->write();
}

}  // namespace quillbox
