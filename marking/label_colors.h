// A colour for every label: the ones a colour table gives, and for any
// other label one of a fixed palette of clearly distinct colours, picked by
// a hash of the label's text, so that a label looks the same in every run
// and every dataset.
#ifndef QUILLBOX_MARKING_LABEL_COLORS_H_
#define QUILLBOX_MARKING_LABEL_COLORS_H_

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

namespace quillbox {

// The palette, BGR; its order is part of the colours' contract.
const std::vector<cv::Scalar>& label_palette();

// The palette index of `label`: FNV-1a (64 bits) over its bytes, modulo
// the palette's size.
size_t palette_index(std::string_view label);

class LabelColors {
 public:
  // Only palette colours.
  LabelColors() = default;
  // `table` gives its labels their colours (BGR).
  explicit LabelColors(std::map<std::string, cv::Scalar, std::less<>> table);

  // Gives the first `distinct` labels of `by_frequency` (a run's labels,
  // most frequent first) colours that differ from each other where the
  // palette has enough: in that order, a label without a colour of the
  // table takes its palette colour, or, when a label before it holds that
  // colour already, the next palette colour that none does (wrapping
  // around). Every other label keeps its own palette colour.
  void spread(const std::vector<std::string>& by_frequency,
              size_t distinct = 10);

  // The colour of `label`: the table's, the one spread() gave, or its
  // palette colour.
  cv::Scalar color_of(std::string_view label) const;

 private:
  std::map<std::string, cv::Scalar, std::less<>> table_;
  std::map<std::string, cv::Scalar, std::less<>> spread_;
};

// Reads a colour table: lines `label #rrggbb`, the label in double quotes
// when it holds white space or begins with a quote; inside quotes a
// backslash takes the next character as it is. Blank lines and lines whose
// first non-blank character is '#' are skipped.
// Throws FileSystemError when the file cannot be read, and OptionFileError
// naming the file and line of the first line that is not of that form or
// gives a label listed before.
LabelColors read_label_colors(const std::string& path);

// The same for the text of such a file; `path` names it in errors.
LabelColors parse_label_colors(std::string_view text, const std::string& path);

}  // namespace quillbox

#endif  // QUILLBOX_MARKING_LABEL_COLORS_H_
