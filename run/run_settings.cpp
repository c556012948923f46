/*
 * Builds the settings of a run from its arguments with plain string work, touching no file.
 * make_run_settings() cuts the labels with split_labels() and derives the three folders from the
 * root with join_path().
 */
#include "run/run_settings.h"

#include "base/error.h"

namespace quillbox {

std::vector<std::string> split_labels(std::string_view text) {
  std::vector<std::string> labels;
  size_t start = 0;
  for (;;) {
    const size_t bar = text.find('|', start);
    if (bar == std::string_view::npos) {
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
  // In "...jpg" the last dot is at 2 and the first other character at 3, so there is no extension.
  // In "..a.jpg" they are at 3 and 2, so the name is split.
  if (dot == std::string_view::npos || entry.find_first_not_of('.') >= dot) {
    return {std::string(entry), ""};
  }
  return {std::string(entry.substr(0, dot)), std::string(entry.substr(dot))};
}

RunSettings make_run_settings(const std::vector<std::string>& argv) {
  if (argv.size() < 2) {
    throw ArgumentError("missing argument 1: the dataset root");
  }
  RunSettings settings;
  settings.in_dir = argv[1];
  // Without this argument the labels stay unset, which differs from "", a list holding one empty
  // label.
  if (argv.size() > 2) settings.choice.labels_to_draw = split_labels(argv[2]);
  if (argv.size() > 3) settings.choice.draw_other_labels = !argv[3].empty();
  if (argv.size() > 4) settings.export_empty_label_file = !argv[4].empty();
  settings.jpg_in_dir = join_path(settings.in_dir, "JPEGImages");
  settings.xml_in_dir = join_path(settings.in_dir, "Annotations");
  settings.label_out_dir = join_path(settings.in_dir, "label");
  return settings;
}

}  // namespace quillbox
