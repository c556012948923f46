#include "page/review_page_listener.h"

#include <any>

#include "check/dataset_check.h"
#include "check/entry_check.h"
#include "page/thumbnail.h"

namespace quillbox {
namespace {

// The findings of `check` as the page keeps them.
std::vector<PageFinding> page_findings(const EntryCheck& check) {
  std::vector<PageFinding> findings;
  for (const Finding& finding : check.findings) {
    findings.push_back(
        PageFinding{.kind = std::string(finding_kind_name(finding.kind)),
                    .file = finding.file,
                    .line = finding.line.value_or(0),
                    .message = finding.message,
                    .text = finding_line(finding)});
  }
  return findings;
}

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
    : dataset_(settings.in_dir),
      label_out_dir_(settings.label_out_dir),
      // Every label is known here: LABELS chose what to draw, not what may
      // be.
      check_settings_(make_check_settings(dataset_)) {}

void ReviewPageListener::attach(RunOptions& options) {
  whole_listing_ = options.selection.takes_all();
  // The thumbnail is made and written where the picture was drawn, in
  // parallel, rather than by the one thread that commits the entries.
  options.on_written_picture = [this](const cv::Mat& im,
                                      const YccPlanes& planes,
                                      const std::string& jpg_out_file) {
    page_->write_thumbnail(jpg_out_file,
                           make_thumbnail(im, planes, jpg_out_file));
  };
  // Each entry is checked where it was decided, from the header and the
  // annotation that deciding it read.
  options.inspect = [this](const EntryReading& reading) -> std::any {
    return page_findings(check_entry(check_settings_, names_, reading));
  };
  options.listeners.push_back(this);
}

void ReviewPageListener::listed(const std::vector<std::string>& names) {
  names_ = names;
  page_.emplace(dataset_, label_out_dir_, names.size(), /*checked=*/true);
  page_->set_finding_folders(check_settings_.jpg_in_dir,
                             check_settings_.xml_in_dir);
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
  page_->add(page_entry);
  page_->add_findings(
      added_++, result.name,
      std::any_cast<const std::vector<PageFinding>&>(result.inspection));
}

void ReviewPageListener::finished(int64_t /*total_draw_file*/) {
  // Under a subset, an annotation whose picture was left out is no orphan.
  if (whole_listing_) {
    find_annotations_without_picture(
        check_settings_, names_,
        [&](const Finding& f) { page_->add_orphan(finding_line(f)); });
  }
  page_->write();
}

}  // namespace quillbox
