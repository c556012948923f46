// The review page of a marking run (the command's --html): a thumbnail of
// every written picture, made where the run drew the picture and written
// when the run commits the entry, and a check of every entry from the
// header and the annotation the run read (nothing decoded for it); once
// the run has completed, the page. A run that fails writes no page, so an
// earlier one stays as it was (though thumbnails of the pictures it
// committed are new).
#ifndef QUILLBOX_PAGE_REVIEW_PAGE_FEATURE_H_
#define QUILLBOX_PAGE_REVIEW_PAGE_FEATURE_H_

#include <optional>
#include <string>
#include <vector>

#include "check/entry_check.h"
#include "feature/feature.h"
#include "page/page_data.h"
#include "page/review_page.h"

namespace quillbox {

// What the page keeps of an entry from its decide to its commit.
struct PageEntryData {
  std::vector<PageFinding> findings;
  std::vector<unsigned char> thumbnail;  // empty when nothing is written
};

class ReviewPageFeature : public FeatureOf<PageEntryData> {
 public:
  // The page of a run over the dataset at `dataset` that writes into
  // `label_out_dir`.
  ReviewPageFeature(std::string dataset, std::string label_out_dir);

  FeatureNeeds needs() const override;
  int64_t bytes_per_picture(const PictureInfo& info) const override;
  // Makes label_out_dir/.thumbs. Throws FileSystemError naming it when it
  // cannot be made or is not a folder.
  void prepare() override;
  void listed(const std::vector<std::string>& names) override;
  void selected(const std::vector<size_t>& indices,
                bool whole_listing) override;
  // The page shows each label in the colour its boxes are drawn in.
  void colored(const LabelColorOf& color_of) override;
  // The entry's findings and, for a written picture, its thumbnail.
  // Throws ImageLibraryError when the thumbnail cannot be made.
  std::optional<PageEntryData> decide_entry(
      const EntryReading& reading) override;
  // Writes the thumbnail and adds the entry. Throws WriteError.
  void committed_entry(const CommittedEntry& entry,
                       PageEntryData* data) override;
  // Looks for annotations without picture and writes the page. Throws
  // FileSystemError when the annotation folder cannot be listed,
  // WriteError.
  void finished(int64_t total_draw_file) override;

 private:
  std::string dataset_;
  std::string label_out_dir_;
  CheckSettings check_settings_;
  bool whole_listing_ = true;                        // the run takes no subset
  const std::vector<std::string>* names_ = nullptr;  // the listing
  std::optional<ReviewPage> page_;
  size_t added_ = 0;  // entries the page has
};

}  // namespace quillbox

#endif  // QUILLBOX_PAGE_REVIEW_PAGE_FEATURE_H_
