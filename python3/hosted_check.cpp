/*
 * Runs the dataset check on the thread of a BackgroundPass and gathers its findings and label
 * counts in containers of the calling thread. The collector hears each checked entry on the pass's
 * thread, while warnings travel through the event queue. The containers need no lock, because they
 * are read only after run() has waited for the pass to end.
 */
#include "python3/hosted_check.h"

#include <string>

#include "python3/background_pass.h"
#include "python3/hosted_pass.h"
#include "run/dataset_check.h"

namespace py = pybind11;

namespace quillbox::python3 {
namespace {

class FindingCollector : public CheckListener {
 public:
  FindingCollector(BackgroundPass& pass, std::vector<Finding>& findings,
                   FindingKinds ignored, LabelStatistics& labels)
      : pass_(pass), findings_(findings), ignored_(ignored), labels_(labels) {}
  void checked(const EntryCheck& entry) override {
    for (const Finding& finding : entry.findings) orphan(finding);
    labels_.add(entry.objects);
    // Comes last, so that an entry's findings and objects are kept whole when a stop ends the pass
    // here.
    pass_.stop_point();
  }
  void orphan(const Finding& finding) override {
    if (!ignored_.contains(finding.kind)) findings_.push_back(finding);
  }

 private:
  BackgroundPass& pass_;
  std::vector<Finding>& findings_;
  const FindingKinds ignored_;
  LabelStatistics& labels_;
};

}  // namespace

std::vector<Finding> run_hosted_check(const CheckSettings& settings,
                                      CheckOptions options, CheckListener* also,
                                      const PassCancel& cancel,
                                      LabelStatistics& labels) {
  // Warnings only: a few events.
  BackgroundPass pass(16);
  std::vector<Finding> findings;
  FindingCollector collector(pass, findings, settings.ignored, labels);
  std::vector<CheckListener*> listeners{&collector};
  if (also != nullptr) listeners.push_back(also);
  // Called on the pass's thread without the GIL, so the message is queued and not raised here.
  options.warn = [&pass](const std::string& message) {
    pass.post(PassEvent::warning(message));
  };
  pass.run([&] { check_dataset(settings, listeners, options); },
           [](std::vector<PassEvent>& batch) {
             deliver_events(batch, PassCallbacks{.call = "check"});
           },
           cancel, [] { throw_cancelled("check"); });
  return findings;
}

}  // namespace quillbox::python3
