// The dataset check run for a Python caller, with the GIL released.
#ifndef QUILLBOX_PYTHON3_HOSTED_CHECK_H_
#define QUILLBOX_PYTHON3_HOSTED_CHECK_H_

#include <vector>

#include "check/entry_check.h"
#include "check/finding.h"
#include "run/dataset_check.h"

namespace quillbox::python3 {

// check_dataset(settings, ..., options): every finding, in the order the
// command prints them, but those of settings.ignored; `also` (when not null)
// hears the check as well. Called holding the GIL, which it releases for the
// check. A Python signal handler that raises stops it between two entries (see
// SignalWatch); its exception is thrown as pybind11::error_already_set. Throws
// the check's FileSystemError.
std::vector<Finding> run_hosted_check(const CheckSettings& settings,
                                      const CheckOptions& options,
                                      CheckListener* also);

}  // namespace quillbox::python3

#endif  // QUILLBOX_PYTHON3_HOSTED_CHECK_H_
