#include "page/review_page_listener.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "check/dataset_check.h"
#include "check/entry_check.h"
#include "page/thumbnail.h"

namespace quillbox {
namespace {

// The finding lines of each of `indices` (entries of `names`), checked on
// `jobs` threads. Only the entries the run took are checked, so a sample
// of a large dataset costs only its own.
std::vector<std::vector<PageFinding>> check_entries(
    const CheckSettings& settings, const std::vector<std::string>& names,
    const std::vector<size_t>& indices, int jobs) {
  std::vector<std::vector<PageFinding>> lines(indices.size());
  std::atomic<size_t> next{0};
  std::mutex failed;
  std::exception_ptr failure;
  const auto work = [&] {
    try {
      for (size_t k; (k = next++) < indices.size();) {
        for (const Finding& finding :
             check_entry(settings, names, indices[k]).findings) {
          lines[k].push_back(
              PageFinding{.kind = std::string(finding_kind_name(finding.kind)),
                          .file = finding.file,
                          .line = finding.line.value_or(0),
                          .message = finding.message,
                          .text = finding_line(finding)});
        }
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(failed);
      failure = std::current_exception();
      next = indices.size();
    }
  };
  {
    std::vector<std::jthread> workers;
    for (int k = 1; k < jobs && static_cast<size_t>(k) < indices.size(); ++k) {
      workers.emplace_back(work);
    }
    work();
  }
  if (failure) std::rethrow_exception(failure);
  return lines;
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
    : dataset_(settings.in_dir), label_out_dir_(settings.label_out_dir) {}

void ReviewPageListener::attach(RunOptions& options) {
  jobs_ = options.jobs;
  whole_listing_ = options.selection.takes_all();
  options.make_thumbnail = make_thumbnail;
  options.listeners.push_back(this);
}

void ReviewPageListener::listed(const std::vector<std::string>& names) {
  names_ = names;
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
  const CheckSettings settings = make_check_settings(dataset_);
  const std::vector<std::vector<PageFinding>> findings =
      check_entries(settings, names_, listing_indices_, jobs_);
  page_->set_finding_folders(settings.jpg_in_dir, settings.xml_in_dir);
  for (size_t k = 0; k < findings.size(); ++k) {
    page_->add_findings(k, split_extension(names_[listing_indices_[k]]).base,
                        findings[k]);
  }
  // Under a subset, an annotation whose picture was left out is no orphan.
  if (whole_listing_) {
    find_annotations_without_picture(settings, names_, [&](const Finding& f) {
      page_->add_orphan(finding_line(f));
    });
  }
  page_->write();
}

}  // namespace quillbox
