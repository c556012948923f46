#include "page/review_page.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/error.h"
#include "base/file_writer.h"
#include "base/names.h"
#include "page/review_page_html.h"

namespace quillbox {
namespace {

std::vector<unsigned char> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

}  // namespace

ReviewPage::ReviewPage(std::string dataset, std::string label_out_dir,
                       size_t num, bool checked)
    : label_out_dir_(std::move(label_out_dir)),
      thumbs_dir_(join_path(label_out_dir_, ".thumbs")),
      data_(std::move(dataset), num, checked) {}

void make_thumbnail_folder(const std::string& label_out_dir) {
  const std::string thumbs_dir = join_path(label_out_dir, ".thumbs");
  if (::mkdir(thumbs_dir.c_str(), 0777) == 0) return;
  struct stat info;
  if (errno != EEXIST || ::stat(thumbs_dir.c_str(), &info) != 0) {
    throw FileSystemError("create folder", thumbs_dir, errno);
  }
  if (!S_ISDIR(info.st_mode)) {
    throw FileSystemError("create folder", thumbs_dir, ENOTDIR);
  }
}

void ReviewPage::write_thumbnail(const std::string& jpg_out_file,
                                 const std::vector<unsigned char>& thumbnail) {
  const size_t slash = jpg_out_file.rfind('/');
  // A thumbnail is the page's copy, made again by every run: it need only
  // be whole, not outlive a failure as the earlier one.
  write_file_whole(join_path(thumbs_dir_, jpg_out_file.substr(slash + 1)),
                   thumbnail);
}

std::string ReviewPage::html() const {
  const std::string_view page = review_page_html();
  const size_t mark = page.find(kPageDataMark);
  const std::string json = data_.json();
  std::string out;
  out.reserve(page.size() + json.size());
  out.append(page.substr(0, mark));
  out.append(json);
  out.append(page.substr(mark + kPageDataMark.size()));
  return out;
}

void ReviewPage::write() const {
  const std::string index = join_path(label_out_dir_, "index.html");
  write_file_atomically(index, bytes_of(html()));
  // The data file that the pages of earlier versions read beside them:
  // the page now holds its data, and a stale copy would only mislead. It is
  // the run's own leftover, so whatever stands there and cannot be removed
  // (a folder of that name) is left alone.
  (void)::unlink(join_path(label_out_dir_, "index.data.js").c_str());
}

}  // namespace quillbox
