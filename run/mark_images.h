// The marking pass over one dataset.
#ifndef QUILLBOX_RUN_MARK_IMAGES_H_
#define QUILLBOX_RUN_MARK_IMAGES_H_

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/console.h"
#include "feature/feature.h"
#include "run/label_lock.h"
#include "run/run_settings.h"
#include "run/selection.h"

namespace quillbox {

// How a run goes about its work; the defaults are the command's with one
// job and nobody listening.
struct RunOptions {
  // Threads deciding entries, the calling thread among them; only the
  // calling thread prints, writes and calls `console` and the features'
  // committed() and finished().
  // 1 runs the whole pass on the calling thread and starts none. The
  // lines, files and failures are the same for every value.
  int jobs = 1;
  // Bytes that the pictures in work may take at once, from before each is
  // decoded until its encoded bytes are written; a picture costlier than
  // this is decoded with no other beside it. Only a pass of more than one
  // job has pictures beside each other.
  int64_t memory_budget = std::numeric_limits<int64_t>::max();
  // Make label_out_dir before listing jpg_in_dir, so that a picture
  // folder that cannot be listed leaves it made (with its missing
  // parents), as the Python module's run does. By default the listing
  // comes first, and a mistyped root gets nothing made under it.
  bool make_output_folder_first = false;
  // Decode every ".jpg" entry before its annotation is looked for, not
  // only the pictures that are written (see EntryOptions).
  bool decode_every_picture = false;
  // Give every committed entry its EntryTrace. A trace holds its entry's
  // decoded picture until the entry is committed.
  bool trace_entries = false;
  // What the run does beside marking, called as feature/feature.h says,
  // in this order. Not owned; each must outlive the pass.
  std::vector<Feature*> features = {};
  // The entries the pass takes; the others are neither decided nor
  // committed, and the lines keep the whole listing's numbers.
  Selection selection = {};
  // Receives each warning of the run (ids of the image set without
  // picture) as one message without prefix, after the summary. Unset:
  // warnings are dropped.
  std::function<void(const std::string& message)> warn = {};
  // Told once of the first picture in listing order that costs more than
  // the whole memory_budget (it runs beside no other), with its cost.
  std::function<void(int64_t cost)> on_picture_above_budget = {};
  // Hold the output folder's lock (run/label_lock.h) from when the folder
  // exists to the end of the run, as this run; a run with other options
  // holding it ends this one there. Unset: no lock is taken.
  std::optional<LockOwner> label_lock = {};
};

// Marks the dataset of `settings`: lists settings.jpg_in_dir once, then
// creates settings.label_out_dir when missing (the other way round with
// options.make_output_folder_first), and for every ".jpg" entry that
// options.selection takes, in listing order, prints one line to `console` and
// writes the marked picture or notice copy into label_out_dir; then prints the
// summary. Returns the number of marked pictures. Throws the first
// quillbox::Error (or the console's or a feature's error) that ends the run;
// the lines and files of the entries before it stay, the summary is not
// printed. Throws FolderClashError, before reading or writing anything,
// when label_out_dir is the picture or the annotation folder.
int64_t mark_images(const RunSettings& settings, Console& console,
                    const RunOptions& options = {});

// The same for the settings that make_run_settings(argv) gives (entry 0
// the program, then the dataset root, the labels and the two flags).
// Throws ArgumentError when `argv` names no dataset root.
int64_t mark_images(const std::vector<std::string>& argv, Console& console,
                    const RunOptions& options = {});

}  // namespace quillbox

#endif  // QUILLBOX_RUN_MARK_IMAGES_H_
