// The settings of one run, built once from the argument vector.
#ifndef QUILLBOX_RUN_RUN_SETTINGS_H_
#define QUILLBOX_RUN_RUN_SETTINGS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "annotation/box_choice.h"
#include "base/names.h"
#include "marking/marking_style.h"

namespace quillbox {

// Never changed once the pass has started.
struct RunSettings {
  // Not an aggregate, so that a braced argument vector never reads as
  // settings where mark_images takes either.
  RunSettings() = default;

  std::string in_dir;  // the dataset root, as given
  // Which boxes are drawn: the chosen labels (labels_to_draw), whether the
  // others are (draw_other_labels), and the margin.
  BoxChoice choice;
  // Write a stamped copy of a picture without annotation or without a box
  // of a chosen label.
  bool export_empty_label_file = true;

  std::string jpg_in_dir;     // in_dir/JPEGImages
  std::string xml_in_dir;     // in_dir/Annotations
  std::string label_out_dir;  // in_dir/label

  MarkingStyle style;  // the fixed style
};

// Builds the settings from an argument vector whose entry 0 names the
// program: entry 1 the dataset root, entry 2 the labels cut at every '|',
// entries 3 and 4 the two flags (false only when empty). Entries past 4
// are ignored.
// Throws ArgumentError when the vector has no entry 1.
RunSettings make_run_settings(const std::vector<std::string>& argv);

}  // namespace quillbox

#endif  // QUILLBOX_RUN_RUN_SETTINGS_H_
