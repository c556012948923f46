#include "cli/process_settings.h"

#include <opencv2/core.hpp>

#include "base/pending_file.h"

namespace quillbox {

CommandProcessSettings::CommandProcessSettings()
    : image_library_threads_(cv::getNumThreads()) {
  std::vector<int> changed = terminating_signals();
  changed.push_back(SIGXFSZ);
  for (const int signal_number : changed) {
    Saved saved{signal_number, {}};
    if (::sigaction(signal_number, nullptr, &saved.action) == 0) {
      saved_.push_back(saved);
    }
  }
  quillbox::remove_pending_file_on_interrupt();
  // The calls the pass makes use no pool of the library's today; this
  // keeps it so. The library leaves the setting to its host.
  cv::setNumThreads(1);
}

CommandProcessSettings::~CommandProcessSettings() {
  cv::setNumThreads(image_library_threads_);
  for (const Saved& saved : saved_) {
    ::sigaction(saved.signal_number, &saved.action, nullptr);
  }
}

}  // namespace quillbox
