/*
 * Ties the review page to the steps of a marking run. prepare() makes the thumbnail folder and
 * listed() creates page_, which colored(), committed_entry() and finished() then use without
 * testing it, so listed() has to come first. decide_entry() leaves page_ alone and returns an
 * entry's findings and thumbnail; committed_entry() takes them and puts them on the page.
 * finished() adds the orphans and writes index.html.
 */
#include "page/review_page_feature.h"

#include "check/entry_check.h"
#include "check/orphan_annotations.h"
#include "page/thumbnail.h"

namespace quillbox {
namespace {

// The findings of `check` as the page keeps them.
std::vector<PageFinding> page_findings(const EntryCheck& check) {
  std::vector<PageFinding> findings;
  for (const Finding& finding : check.findings) {
    // A finding without a line gets 0. `text` is the full printed line, which PageData keeps when
    // the parts would not rebuild it.
    findings.push_back(
        PageFinding{.kind = std::string(finding_kind_name(finding.kind)),
                    .file = finding.file,
                    .line = finding.line.value_or(0),
                    .message = finding.message,
                    .text = finding_line(finding)});
  }
  return findings;
}

// kSkipped shares the way out with kMarked, but committed_entry() returns before it would ask for
// that kind.
PageEntry::Outcome outcome_of(EntryOutcome::Kind kind) {
  switch (kind) {
    case EntryOutcome::Kind::kMissingXml:
      return PageEntry::Outcome::kMissingXml;
    case EntryOutcome::Kind::kNoLabels:
      return PageEntry::Outcome::kNoLabels;
    case EntryOutcome::Kind::kMarked:
    case EntryOutcome::Kind::kSkipped:
      break;
  }
  return PageEntry::Outcome::kMarked;
}

}  // namespace

// check_settings_ is built from the member dataset_, as the parameter has been moved from by then;
// dataset_ must therefore stay declared before it.
ReviewPageFeature::ReviewPageFeature(std::string dataset,
                                     std::string label_out_dir)
    : dataset_(std::move(dataset)),
      label_out_dir_(std::move(label_out_dir)),
      // Every label is known here: LABELS chose what to draw, not what may
      // be.
      check_settings_(make_check_settings(dataset_)) {}

FeatureNeeds ReviewPageFeature::needs() const {
  return {.header = true, .tree = true, .written_picture = true};
}

int64_t ReviewPageFeature::bytes_per_picture(
    const PictureInfo& /*info*/) const {
  // The thumbnail waiting for its commit: at most its long side of 319
  // pixels squared, coded; and the findings, which are small.
  constexpr int64_t kLargestThumbnail = 320 * 320 * 3;
  // That is 307,200 bytes, whatever the picture's own size.
  return kLargestThumbnail;
}

void ReviewPageFeature::prepare() { make_thumbnail_folder(label_out_dir_); }

void ReviewPageFeature::listed(const std::vector<std::string>& names) {
  // Only the address is kept, so the caller's vector must live, unchanged, until finished() has
  // run.
  names_ = &names;
  page_.emplace(dataset_, label_out_dir_, names.size(), /*checked=*/true);
  page_->set_finding_folders(check_settings_.jpg_in_dir,
                             check_settings_.xml_in_dir);
}

void ReviewPageFeature::selected(const std::vector<size_t>& /*indices*/,
                                 bool whole_listing) {
  whole_listing_ = whole_listing;
}

void ReviewPageFeature::colored(const LabelColorOf& color_of) {
  page_->set_label_colors(color_of);
}

std::optional<PageEntryData> ReviewPageFeature::decide_entry(
    const EntryReading& reading) {
  PageEntryData data;
  data.findings =
      page_findings(check_entry(check_settings_, reading.names, reading));
  // `planes` is dereferenced along with `written`, so a reading that has the one must have the
  // other.
  if (reading.written) {
    data.thumbnail = make_thumbnail(*reading.written, *reading.planes,
                                    reading.outcome.jpg_out_file);
  }
  return data;
}

void ReviewPageFeature::committed_entry(const CommittedEntry& entry,
                                        PageEntryData* data) {
  const EntryOutcome& result = entry.result;
  // The entry that ends the run: there will be no page.
  if (entry.error || result.kind == EntryOutcome::Kind::kSkipped) return;
  // Without data the entry is still added, with no thumbnail and no findings. A thumbnail that
  // cannot be written throws before the entry is added.
  if (data && !data->thumbnail.empty()) {
    page_->write_thumbnail(result.jpg_out_file, data->thumbnail);
  }
  PageEntry page_entry;
  page_entry.position = entry.index + 1;
  page_entry.name = result.name;
  page_entry.outcome = outcome_of(result.kind);
  page_entry.written = !result.jpg_out_file.empty();
  page_entry.line = result.line;
  page_entry.label_bboxes = result.boxes.label_bboxes;
  page_entry.other_bboxes = result.boxes.other_bboxes;
  if (result.picture_size) {
    page_entry.width = result.picture_size->width;
    page_entry.height = result.picture_size->height;
  }
  page_->add(page_entry);
  // Findings go by the entry's place on the page, not in the listing: indices 0, 2, 3 have
  // positions 1, 3, 4 but are page entries 0, 1, 2.
  page_->add_findings(added_++, result.name,
                      data ? data->findings : std::vector<PageFinding>{});
}

void ReviewPageFeature::finished(int64_t /*total_draw_file*/) {
  // Under a subset, an annotation whose picture was left out is no orphan.
  if (whole_listing_) {
    find_annotations_without_picture(
        check_settings_, *names_,
        [&](const Finding& f) { page_->add_orphan(finding_line(f)); });
  }
  // Comes last because the page is built from the data as it stands now; if the search above
  // throws, an earlier index.html stays.
  page_->write();
}

}  // namespace quillbox
