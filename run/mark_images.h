// The marking pass over one dataset.
#ifndef QUILLBOX_RUN_MARK_IMAGES_H_
#define QUILLBOX_RUN_MARK_IMAGES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "run/console.h"
#include "run/run_record.h"

namespace quillbox {

// How a run goes about its work; the defaults are the command's with one
// job.
struct RunOptions {
  // Threads deciding entries, the calling thread among them; only the
  // calling thread prints, writes and calls `console`. 1 runs the whole
  // pass on the calling thread and starts none. The lines, files and
  // failures are the same for every value.
  int jobs = 1;
  // When set, the run fills it with its named values as it reaches them,
  // and runs with one job whatever `jobs` says. Not owned.
  RunRecord* record = nullptr;
  // Decode every ".jpg" entry before its annotation is looked for, not
  // only the pictures that are written, so that the record's `im` is the
  // last entry's picture. A picture that cannot be decoded is still an
  // error only when it has to be written.
  bool decode_every_picture = false;
};

// Marks the dataset that `argv` names (entry 0 the program, then the
// dataset root, the labels, and the two flags; see make_run_settings):
// creates <root>/label when missing, lists <root>/JPEGImages once, and
// for every ".jpg" entry in listing order prints one line to `console`
// and writes the marked picture or notice copy into <root>/label; then
// prints the summary. Returns the number of marked pictures.
// Throws the first quillbox::Error (or the console's error) that ends the
// run; the lines and files of the entries before it stay, the summary is
// not printed.
int64_t mark_images(const std::vector<std::string>& argv, Console& console,
                    const RunOptions& options = {});

}  // namespace quillbox

#endif  // QUILLBOX_RUN_MARK_IMAGES_H_
