// The marking pass run for a Python caller: with the GIL released, the
// console lines handed to a Python callable, the committed entries
// collected, and Ctrl-C noticed between entries.
#ifndef QUILLBOX_PYTHON3_HOSTED_PASS_H_
#define QUILLBOX_PYTHON3_HOSTED_PASS_H_

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "run/entry.h"
#include "run/mark_images.h"
#include "run/run_settings.h"

namespace quillbox::python3 {

// One ".jpg" entry the pass committed whole.
struct CommittedRow {
  size_t position;   // 1-based, in the whole listing
  std::string name;  // base name
  EntryOutcome::Kind kind;
  std::string output;  // empty when nothing was written
};

struct HostedPassResult {
  int64_t marked = 0;
  std::vector<CommittedRow> rows;  // in listing order
};

// Runs mark_images(settings, ..., options) on the calling thread, which
// must hold the GIL, releasing it for the pass and taking it back only to
// call `on_line` (with each console line as a str, summary lines
// included) or to look for a signal. `on_line` None drops the lines.
// A Python signal handler that raises (Ctrl-C's KeyboardInterrupt) stops
// the pass between two entries (see SignalWatch), or in `on_line` when
// that runs Python code, with every file written before it in place and
// no temporary file left. The handler's exception is thrown as
// pybind11::error_already_set, as is one that `on_line` raises.
// Throws the pass's quillbox::Error otherwise.
HostedPassResult run_hosted_pass(const RunSettings& settings,
                                 RunOptions options,
                                 const pybind11::object& on_line);

}  // namespace quillbox::python3

#endif  // QUILLBOX_PYTHON3_HOSTED_PASS_H_
