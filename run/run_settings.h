// The settings of one run, built once from the argument vector.
#ifndef QUILLBOX_RUN_RUN_SETTINGS_H_
#define QUILLBOX_RUN_RUN_SETTINGS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace quillbox {

struct RunSettings {
  std::string in_dir;  // the dataset root, as given
  // nullopt: no labels named, every object is chosen. Otherwise the chosen
  // labels, compared as exact text.
  std::optional<std::vector<std::string>> labels_to_draw;
  bool draw_other_labels = true;
  bool export_empty_label_file = true;

  std::string jpg_in_dir;     // in_dir/JPEGImages
  std::string xml_in_dir;     // in_dir/Annotations
  std::string label_out_dir;  // in_dir/label

  int margin = 0;
  cv::Scalar label_color{0, 0, 255};  // BGR: red
  cv::Scalar other_color{255, 0, 0};  // BGR: blue
  int font = cv::FONT_HERSHEY_SIMPLEX;
};

// Builds the settings from an argument vector whose entry 0 names the
// program: entry 1 the dataset root, entry 2 the labels cut at every '|',
// entries 3 and 4 the two flags (false only when empty). Entries past 4
// are ignored.
// Throws ArgumentError when the vector has no entry 1.
RunSettings make_run_settings(const std::vector<std::string>& argv);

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

#endif  // QUILLBOX_RUN_RUN_SETTINGS_H_
