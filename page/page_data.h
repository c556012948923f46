// The entries of a completed run in the form the review page reads: one
// JSON text, which index.html holds in its data block. Built entry by
// entry as the run commits them, so that a large run holds only the
// compact text, never a list of entries.
#ifndef QUILLBOX_PAGE_PAGE_DATA_H_
#define QUILLBOX_PAGE_PAGE_DATA_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "annotation/labeled_box.h"
#include "feature/feature.h"

namespace quillbox {

// One ".jpg" entry of the listing as the page shows it.
struct PageEntry {
  enum class Outcome { kMarked, kMissingXml, kNoLabels };
  size_t position = 0;  // 1-based, among all entries of the listing
  std::string name;     // the base name, as listed
  Outcome outcome = Outcome::kMarked;
  bool written = false;  // its marked picture or notice copy was written
  std::string line;      // the console line, as printed
  // As the annotation gave them; a no-labels entry may still have other
  // boxes, which its notice copy does not show.
  std::vector<LabeledBox> label_bboxes;
  std::vector<LabeledBox> other_bboxes;
  // The picture's size as decoded (and written); 0 when it was not decoded.
  int64_t width = 0;
  int64_t height = 0;
};

// One finding of a check of an entry, in its parts and as printed.
struct PageFinding {
  std::string kind;  // as printed, e.g. "box-outside-picture"
  std::string file;
  int line = 0;  // 0 when the finding is about the whole file
  std::string message;
  std::string text;  // the line the check prints
};

class PageData {
 public:
  // `dataset` as the run was given it; `num` the listing's size (every
  // entry, not only ".jpg" ones); `checked` whether the run looked for
  // findings, so that the page can tell "none" from "not checked".
  PageData(std::string dataset, size_t num, bool checked);

  // Appends an entry; entries come in listing order.
  void add(const PageEntry& entry);

  // The folders the findings' files are in (a check's jpg_in_dir and
  // xml_in_dir), so that a finding of an entry's own picture or
  // annotation needs no path in the data.
  void set_finding_folders(std::string jpg_dir, std::string xml_dir);
  // Gives entry `entry` (counted from 0 in the order of add; `name` its
  // name) its findings. Entries come in increasing order, each once. A
  // finding is kept in parts (kind and message each once for the whole
  // page) when the page rebuilds its text from them exactly, else as text.
  // REQUIRES: the data was made `checked`.
  void add_findings(size_t entry, std::string_view name,
                    const std::vector<PageFinding>& findings);
  // A finding that belongs to no entry (an annotation without picture).
  void add_orphan(const std::string& finding);
  // The run draws each label's boxes in the colour `color_of` gives: the
  // data then has them, as "#rrggbb" per label ("colors").
  void set_label_colors(LabelColorOf color_of) {
    color_of_ = std::move(color_of);
  }

  size_t size() const { return count_; }

  // The entries as one JSON object, on one line. Every text is a JSON
  // string (bytes that are not UTF-8 shown as U+FFFD); a name that is not
  // UTF-8 also gets its bytes percent-encoded, so that the page can still
  // point at its files. It holds no '<', so that it can stand in an HTML
  // script element as it is.
  std::string json() const;

 private:
  size_t label_index(const std::optional<std::string>& label, bool chosen);

  std::string dataset_;
  size_t num_;
  bool checked_;
  size_t count_ = 0;
  // Each a JSON text without its brackets, grown by add().
  std::string names_, positions_, kinds_, boxes_, sizes_, lines_, files_,
      findings_, orphans_;
  std::map<std::optional<std::string>, size_t> label_indices_;
  std::string jpg_dir_, xml_dir_;
  std::map<std::string, size_t, std::less<>> kind_indices_, message_indices_;
  std::string kinds_table_, messages_table_;
  std::vector<std::pair<const std::optional<std::string>*, bool>> labels_;
  LabelColorOf color_of_;  // empty unless each label has its own colour
};

// `text` as a JSON string literal, quotes included: ASCII controls, '"',
// '\\', '<', '>' and '&' and U+2028/U+2029 escaped, any byte sequence that
// is not UTF-8 replaced by U+FFFD.
std::string json_string(std::string_view text);

// `text`'s bytes as encodeURIComponent encodes the UTF-8 of a string.
std::string percent_encoded(std::string_view text);

// Whether `text` is well-formed UTF-8.
bool is_utf8(std::string_view text);

}  // namespace quillbox

#endif  // QUILLBOX_PAGE_PAGE_DATA_H_
