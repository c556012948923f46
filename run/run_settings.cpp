/*
 * Turns the argument vector into settings: an absent optional entry leaves its default, and the
 * three folder paths derive from the root.
 */
#include "run/run_settings.h"

#include "base/error.h"

namespace quillbox {

RunSettings make_run_settings(const std::vector<std::string>& argv) {
  if (argv.size() < 2) {
    throw ArgumentError("missing argument 1: the dataset root");
  }
  RunSettings settings;
  settings.in_dir = argv[1];
  if (argv.size() > 2) settings.choice.labels_to_draw = split_labels(argv[2]);
  // Presence is tested before content: "0" still means true, and an absent entry keeps the
  // default.
  if (argv.size() > 3) settings.choice.draw_other_labels = !argv[3].empty();
  if (argv.size() > 4) settings.export_empty_label_file = !argv[4].empty();
  settings.jpg_in_dir = join_path(settings.in_dir, "JPEGImages");
  settings.xml_in_dir = join_path(settings.in_dir, "Annotations");
  settings.label_out_dir = join_path(settings.in_dir, "label");
  return settings;
}

}  // namespace quillbox
