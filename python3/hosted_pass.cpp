#include "python3/hosted_pass.h"

#include "base/console.h"
#include "feature/feature.h"
#include "python3/errors.h"
#include "python3/signal_watch.h"

namespace py = pybind11;

namespace quillbox::python3 {
namespace {

class PythonConsole : public Console {
 public:
  explicit PythonConsole(const py::object& on_line) : on_line_(on_line) {}
  void write_line(std::string_view line) override {
    if (on_line_.is_none()) return;
    py::gil_scoped_acquire locked;
    on_line_(path_text(std::string(line)));
  }

 private:
  const py::object& on_line_;
};

class RowCollector : public Feature {
 public:
  explicit RowCollector(std::vector<CommittedRow>& rows) : rows_(rows) {}

  void committed(const CommittedEntry& entry, EntryData* /*data*/) override {
    if (entry.error) return;  // it leaves the pass next
    const EntryOutcome& result = entry.result;
    if (result.kind != EntryOutcome::Kind::kSkipped) {
      rows_.push_back(
          {entry.index + 1, result.name, result.kind, result.jpg_out_file});
    }
    // Also with on_line: a builtin such as list.append runs no bytecode,
    // and so no signal handler.
    signals_.between_entries();
  }

 private:
  std::vector<CommittedRow>& rows_;
  SignalWatch signals_;
};

}  // namespace

HostedPassResult run_hosted_pass(const RunSettings& settings,
                                 RunOptions options,
                                 const py::object& on_line) {
  HostedPassResult result;
  PythonConsole console(on_line);
  RowCollector collector(result.rows);
  options.features.push_back(&collector);
  py::gil_scoped_release unlocked;
  result.marked = mark_images(settings, console, options);
  return result;
}

}  // namespace quillbox::python3
