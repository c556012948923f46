#include <pybind11/pybind11.h>

#include "python3/hosted_check.h"

#include "python3/signal_watch.h"
#include "run/dataset_check.h"

namespace py = pybind11;

namespace quillbox::python3 {
namespace {

class FindingCollector : public CheckListener {
 public:
  explicit FindingCollector(std::vector<Finding>& findings)
      : findings_(findings) {}
  void checked(const EntryCheck& entry) override {
    findings_.insert(findings_.end(), entry.findings.begin(),
                     entry.findings.end());
    signals_.between_entries();
  }
  void orphan(const Finding& finding) override { findings_.push_back(finding); }

 private:
  std::vector<Finding>& findings_;
  SignalWatch signals_;
};

}  // namespace

std::vector<Finding> run_hosted_check(const CheckSettings& settings,
                                      const CheckOptions& options,
                                      CheckListener* also) {
  std::vector<Finding> findings;
  FindingCollector collector(findings);
  std::vector<CheckListener*> listeners{&collector};
  if (also != nullptr) listeners.push_back(also);
  py::gil_scoped_release unlocked;
  check_dataset(settings, listeners, options);
  return findings;
}

}  // namespace quillbox::python3
