/*
 * Runs the marking pass on a BackgroundPass and brings what it does back to Python. On the pass's
 * thread a console and a set of features turn lines, progress, entries and warnings into queued
 * events; on the calling thread deliver_events() hands each batch to the callbacks with the GIL
 * held. The committed rows go straight into the result, which the caller may read once the run has
 * returned or thrown. The queue, the console and the features added here live on the stack of
 * run_hosted_pass(), which stays until the pass has ended.
 */
#include "python3/hosted_pass.h"

#include <utility>

#include "base/console.h"
#include "check/skipped_pictures.h"
#include "feature/feature.h"
#include "python3/errors.h"

namespace py = pybind11;

namespace quillbox::python3 {
namespace {

// Events queued at most: enough for the entries of several batches of a
// fast pass, so that it does not wait for a Python thread that is busy.
constexpr size_t kQueueCapacity = 4096;

class QueuedConsole : public Console {
 public:
  QueuedConsole(BackgroundPass& pass, bool wanted)
      : pass_(pass), wanted_(wanted) {}
  void write_line(std::string_view line) override {
    // Without an on_line callback the line is dropped here, which spares the queue and lets
    // deliver_events() call on_line without a test for None.
    if (wanted_) {
      pass_.post(PassEvent::line(line));
    }
  }

 private:
  BackgroundPass& pass_;
  const bool wanted_;
};

// Queues (done, total) for every entry committed whole.
class ProgressEvents : public Feature {
 public:
  explicit ProgressEvents(BackgroundPass& pass) : pass_(pass) {}
  void selected(const std::vector<size_t>& indices,
                bool /*whole_listing*/) override {
    total_ = indices.size();
  }
  void committed(const CommittedEntry& entry, EntryData* /*data*/) override {
    if (entry.error) return;  // it leaves the pass next
    pass_.post(PassEvent::progress(++done_, total_));
  }

 private:
  BackgroundPass& pass_;
  size_t done_ = 0;
  size_t total_ = 0;
};

// Keeps the committed entries (queuing each when the caller hears them)
// and is where the pass stops when asked: last, after every other
// feature has had the entry.
class RowCollector : public Feature {
 public:
  RowCollector(BackgroundPass& pass, bool queue_entries,
               HostedPassResult& result)
      : pass_(pass), queue_entries_(queue_entries), result_(result) {}

  void selected(const std::vector<size_t>& indices,
                bool /*whole_listing*/) override {
    total_ = indices.size();
  }
  void committed(const CommittedEntry& entry, EntryData* /*data*/) override {
    // Stands before the error check, so a failing entry is counted, unlike in ProgressEvents, and
    // its position is recorded too.
    pass_.progressed(++done_, total_);
    result_.position = entry.index + 1;
    if (entry.error) return;  // it leaves the pass next
    const EntryOutcome& outcome = entry.result;
    if (outcome.kind != EntryOutcome::Kind::kSkipped) {
      result_.rows.push_back(
          {entry.index + 1, outcome.name, outcome.kind, outcome.jpg_out_file});
      if (queue_entries_) {
        pass_.post(PassEvent::entry(result_.rows.back()));
      }
    }
    // Comes after the row is kept, so an entry whose files are written is in the result even when
    // the pass stops at it.
    pass_.stop_point();
  }

 private:
  BackgroundPass& pass_;
  const bool queue_entries_;
  HostedPassResult& result_;
  size_t done_ = 0;
  size_t total_ = 0;
};

const char* outcome_name(EntryOutcome::Kind kind) {
  switch (kind) {
    case EntryOutcome::Kind::kMissingXml:
      return "missing_xml";
    case EntryOutcome::Kind::kNoLabels:
      return "no_labels";
    case EntryOutcome::Kind::kMarked:
      return "marked";
    case EntryOutcome::Kind::kSkipped:
      break;
  }
  return "skipped";
}

}  // namespace

void deliver_events(const std::vector<PassEvent>& batch,
                    const PassCallbacks& callbacks) {
  for (const PassEvent& event : batch) {
    switch (event.kind) {
      case PassEvent::Kind::kLine:
        callbacks.on_line(path_text(event.text));
        break;
      case PassEvent::Kind::kProgress:
        callbacks.progress(event.done, event.total);
        break;
      case PassEvent::Kind::kEntry:
        callbacks.on_entry(entry_object(event.row));
        break;
      case PassEvent::Kind::kWarning:
        // A warnings filter can turn the warning into an exception. The nonzero return says so,
        // and throwing it stops the pass as a callback's exception does.
        if (PyErr_WarnEx(PyExc_UserWarning, event.text.c_str(), 1) != 0) {
          throw py::error_already_set();
        }
        break;
    }
  }
}

py::object entry_object(const CommittedRow& row) {
  // Looked up once; release() gives up the reference for good, so no destructor touches Python
  // after the interpreter has gone.
  static const py::handle entry_type =
      py::object(py::module_::import("quillbox._types").attr("Entry"))
          .release();
  return entry_type(row.position, path_text(row.name), outcome_name(row.kind),
                    row.output.empty() ? py::object(py::none())
                                       : py::object(path_text(row.output)));
}

void throw_cancelled(const char* call) {
  const py::object type =
      py::module_::import("quillbox._types").attr("Cancelled");
  const py::object value = type(std::string(call) + "() was cancelled");
  PyErr_SetObject(type.ptr(), value.ptr());
  throw py::error_already_set();
}

void run_hosted_pass(const RunSettings& settings, RunOptions options,
                     const PassCallbacks& callbacks, HostedPassResult& result) {
  BackgroundPass pass(kQueueCapacity);
  QueuedConsole console(pass, !callbacks.on_line.is_none());
  ProgressEvents progress(pass);
  if (!callbacks.progress.is_none()) options.features.push_back(&progress);
  options.warn = [&pass](const std::string& message) {
    pass.post(PassEvent::warning(message));
  };
  // Built after options.warn is set, since it is given that function.
  SkipWarnings skip_warnings(settings.xml_in_dir, options.warn);
  options.features.push_back(&skip_warnings);
  RowCollector collector(pass, !callbacks.on_entry.is_none(), result);
  options.features.push_back(&collector);
  // run() returns or throws only once the pass has ended, so the lambdas may refer to these
  // locals. result.marked keeps its earlier value when mark_images() throws.
  pass.run(
      [&] { result.marked = mark_images(settings, console, options); },
      [&](std::vector<PassEvent>& batch) { deliver_events(batch, callbacks); },
      callbacks.cancel, [&] { throw_cancelled(callbacks.call); });
}

}  // namespace quillbox::python3
