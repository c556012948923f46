// The review page of one run, in the run's label folder: a thumbnail in
// .thumbs/ for every written picture as the run commits it, then, once the
// run has completed, index.html, which holds the run's data.
#ifndef QUILLBOX_PAGE_REVIEW_PAGE_H_
#define QUILLBOX_PAGE_REVIEW_PAGE_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "page/page_data.h"

namespace quillbox {

// Makes the folder of the thumbnails, .thumbs in `label_out_dir`, unless
// it is there. Throws FileSystemError naming it when it cannot be made or
// is not a folder.
void make_thumbnail_folder(const std::string& label_out_dir);

class ReviewPage {
 public:
  // The page of a run over `dataset` writing into `label_out_dir`, whose
  // listing has `num` entries; `checked` as for PageData.
  ReviewPage(std::string dataset, std::string label_out_dir, size_t num,
             bool checked);

  // Writes `thumbnail` as .thumbs/<file name of jpg_out_file>, whole or
  // not at all (write_file_whole).
  // REQUIRES: make_thumbnail_folder(label_out_dir) was called.
  // Throws WriteError when the thumbnail cannot be written.
  void write_thumbnail(const std::string& jpg_out_file,
                       const std::vector<unsigned char>& thumbnail);

  // Adds a committed entry, in listing order.
  void add(const PageEntry& entry) { data_.add(entry); }

  // See PageData.
  void set_finding_folders(std::string jpg_dir, std::string xml_dir) {
    data_.set_finding_folders(std::move(jpg_dir), std::move(xml_dir));
  }
  void add_findings(size_t entry, std::string_view name,
                    const std::vector<PageFinding>& findings) {
    data_.add_findings(entry, name, findings);
  }
  void add_orphan(const std::string& finding) { data_.add_orphan(finding); }
  void set_label_colors(LabelColorOf color_of) {
    data_.set_label_colors(std::move(color_of));
  }

  // Writes index.html, replaced whole or left as it was, then removes the
  // index.data.js that an earlier version wrote beside it.
  // Throws WriteError.
  void write() const;

  // The page with the data in it, as write() writes it.
  std::string html() const;

  const PageData& data() const { return data_; }

 private:
  std::string label_out_dir_;
  std::string thumbs_dir_;
  PageData data_;
};

}  // namespace quillbox

#endif  // QUILLBOX_PAGE_REVIEW_PAGE_H_
