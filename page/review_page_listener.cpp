#include "page/review_page_listener.h"

#include "page/thumbnail.h"

namespace quillbox {
namespace {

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
  options.make_thumbnail = make_thumbnail;
  options.listeners.push_back(this);
}

void ReviewPageListener::listed(const std::vector<std::string>& names) {
  page_.emplace(dataset_, label_out_dir_, names.size(), /*checked=*/false);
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
}

void ReviewPageListener::finished(int64_t /*total_draw_file*/) {
  page_->write();
}

}  // namespace quillbox
