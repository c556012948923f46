// The byte texts that name a dataset's files and labels: joined and cut,
// never re-encoded.
#ifndef QUILLBOX_BASE_NAMES_H_
#define QUILLBOX_BASE_NAMES_H_

#include <string>
#include <string_view>
#include <vector>

namespace quillbox {

// Cuts `text` at every '|', keeping empty pieces: "" gives {""}.
std::vector<std::string> split_labels(std::string_view text);

// `first` + '/' + `second`, with no '/' added when `first` is empty or
// already ends with one.
std::string join_path(std::string_view first, std::string_view second);

// Splits an entry name at its last dot into base name and extension; when
// every character before that dot is a dot (or there is no dot), the base
// name is the whole entry and the extension is empty.
struct SplitName {
  std::string base;
  std::string ext;
};
SplitName split_extension(std::string_view entry);

}  // namespace quillbox

#endif  // QUILLBOX_BASE_NAMES_H_
