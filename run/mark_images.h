// The marking pass over one dataset.
#ifndef QUILLBOX_RUN_MARK_IMAGES_H_
#define QUILLBOX_RUN_MARK_IMAGES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "run/console.h"

namespace quillbox {

// How a pass runs, apart from what it does.
struct RunOptions {
  // Threads deciding entries, the calling thread among them; only the
  // calling thread prints, writes and calls `console`. 1 runs the whole
  // pass on the calling thread and starts none. The lines, files and
  // failures are the same for every value.
  int jobs = 1;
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
