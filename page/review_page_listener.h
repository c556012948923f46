// Follows a marking run to write its review page (the command's --html):
// a thumbnail of every written picture, made and written where the run
// drew the picture, and a check of every entry (from the header and the
// annotation the run read, nothing decoded), kept as the run commits the
// entry; once the run has completed, the page. A run that fails writes no
// page, so an earlier one stays as it was (though thumbnails of the
// pictures it reached are new).
#ifndef QUILLBOX_PAGE_REVIEW_PAGE_LISTENER_H_
#define QUILLBOX_PAGE_REVIEW_PAGE_LISTENER_H_

#include <optional>
#include <string>
#include <vector>

#include "check/entry_check.h"
#include "page/review_page.h"
#include "run/entry_listener.h"
#include "run/mark_images.h"
#include "run/run_settings.h"

namespace quillbox {

class ReviewPageListener : public EntryListener {
 public:
  explicit ReviewPageListener(const RunSettings& settings);

  // Makes `options` have the run make thumbnails and tell this listener of
  // its entries. The listener must outlive the run.
  void attach(RunOptions& options);

  void listed(const std::vector<std::string>& names) override;
  void committed(const CommittedEntry& entry) override;
  // Looks for annotations without picture and writes the page. Throws
  // FileSystemError when the annotation folder cannot be listed,
  // WriteError.
  void finished(int64_t total_draw_file) override;

 private:
  std::string dataset_;
  std::string label_out_dir_;
  CheckSettings check_settings_;
  bool whole_listing_ = true;       // the run takes no subset
  std::vector<std::string> names_;  // the listing
  std::optional<ReviewPage> page_;
  size_t added_ = 0;  // entries the page has
};

}  // namespace quillbox

#endif  // QUILLBOX_PAGE_REVIEW_PAGE_LISTENER_H_
