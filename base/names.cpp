/*
 * Plain byte searches that return strings of their own, so results outlive the views passed in.
 */
#include "base/names.h"

namespace quillbox {

std::vector<std::string> split_labels(std::string_view text) {
  std::vector<std::string> labels;
  size_t start = 0;
  for (;;) {
    const size_t bar = text.find('|', start);
    if (bar == std::string_view::npos) {
      // Reached even when nothing follows the last bar: "a|" gives "a" and "".
      labels.emplace_back(text.substr(start));
      return labels;
    }
    labels.emplace_back(text.substr(start, bar - start));
    start = bar + 1;
  }
}

std::string join_path(std::string_view first, std::string_view second) {
  std::string joined(first);
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += second;
  return joined;
}

SplitName split_extension(std::string_view entry) {
  const size_t dot = entry.rfind('.');
  // ".a.b" splits into ".a" and ".b", but "..b" stays whole; in "..." the search gives npos, which
  // also counts as past the dot.
  if (dot == std::string_view::npos || entry.find_first_not_of('.') >= dot) {
    return {std::string(entry), ""};
  }
  return {std::string(entry.substr(0, dot)), std::string(entry.substr(dot))};
}

}  // namespace quillbox
