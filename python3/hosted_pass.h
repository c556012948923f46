// The marking pass run for a Python caller (see BackgroundPass): the
// console lines, progress and entries handed to Python callables in
// batches, the committed entries collected, and Ctrl-C or `cancel`
// noticed between entries.
#ifndef QUILLBOX_PYTHON3_HOSTED_PASS_H_
#define QUILLBOX_PYTHON3_HOSTED_PASS_H_

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "python3/background_pass.h"
#include "run/mark_images.h"
#include "run/run_settings.h"

namespace quillbox::python3 {

// What the Python caller gave to hear the pass, each None when not given.
struct PassCallbacks {
  pybind11::object on_line = pybind11::none();   // on_line(line: str)
  pybind11::object progress = pybind11::none();  // (done, total)
  pybind11::object on_entry = pybind11::none();  // on_entry(Entry)
  PassCancel cancel = {};
  const char* call = "mark";  // named by Cancelled's message
};

struct HostedPassResult {
  int64_t marked = 0;
  std::vector<CommittedRow> rows;  // in listing order
  // The listing position (from 1) of the last entry the pass took: the
  // one whose error ended it, or the last committed; nullopt before any.
  std::optional<size_t> position;
};

// Runs mark_images(settings, ..., options) on a thread of its own while
// the calling thread, which must hold the GIL, hands what it has to the
// callbacks in batches, in the order it happened, and runs the signal
// handlers (see BackgroundPass). Fills `result` as the entries are
// committed, also when it throws. A Python signal handler's exception
// (Ctrl-C's KeyboardInterrupt), one that a callback raises, or
// quillbox.Cancelled once the cancel is set, stops the pass at its next
// commit, with every file written before it in place and no temporary
// file left, and is thrown as pybind11::error_already_set. The run's
// warnings become UserWarnings. Throws the pass's quillbox::Error
// otherwise.
void run_hosted_pass(const RunSettings& settings, RunOptions options,
                     const PassCallbacks& callbacks, HostedPassResult& result);

// Hands each event of `batch` to its callback: lines to on_line,
// progress to progress, entries to on_entry (each callback there for
// the events its caller asked for), warnings as UserWarnings.
void deliver_events(const std::vector<PassEvent>& batch,
                    const PassCallbacks& callbacks);

// quillbox.Entry(position, name, outcome, output) for `row`.
pybind11::object entry_object(const CommittedRow& row);

// Raises quillbox.Cancelled, saying that `call` was cancelled, as
// pybind11::error_already_set.
[[noreturn]] void throw_cancelled(const char* call);

}  // namespace quillbox::python3

#endif  // QUILLBOX_PYTHON3_HOSTED_PASS_H_
