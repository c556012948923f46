#include <pybind11/pybind11.h>

#include "python3/hosted_check.h"

#include "python3/signal_watch.h"
#include "run/dataset_check.h"

namespace py = pybind11;

namespace quillbox::python3 {
namespace {

class FindingCollector : public CheckListener {
 public:
  FindingCollector(std::vector<Finding>& findings, FindingKinds ignored)
      : findings_(findings), ignored_(ignored) {}
  void checked(const EntryCheck& entry) override {
    for (const Finding& finding : entry.findings) orphan(finding);
    signals_.between_entries();
  }
  void orphan(const Finding& finding) override {
    if (!ignored_.contains(finding.kind)) findings_.push_back(finding);
  }

 private:
  std::vector<Finding>& findings_;
  const FindingKinds ignored_;
  SignalWatch signals_;
};

}  // namespace

std::vector<Finding> run_hosted_check(const CheckSettings& settings,
                                      const CheckOptions& options,
                                      CheckListener* also) {
  std::vector<Finding> findings;
  FindingCollector collector(findings, settings.ignored);
  std::vector<CheckListener*> listeners{&collector};
  if (also != nullptr) listeners.push_back(also);
  py::gil_scoped_release unlocked;
  check_dataset(settings, listeners, options);
  return findings;
}

}  // namespace quillbox::python3
