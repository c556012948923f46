// The dataset check run for a Python caller (see BackgroundPass).
#ifndef QUILLBOX_PYTHON3_HOSTED_CHECK_H_
#define QUILLBOX_PYTHON3_HOSTED_CHECK_H_

#include <pybind11/pybind11.h>

#include <vector>

#include "check/entry_check.h"
#include "check/finding.h"
#include "check/label_statistics.h"
#include "python3/background_pass.h"
#include "run/dataset_check.h"

namespace quillbox::python3 {

// check_dataset(settings, ..., options) on a thread of its own: every
// finding, in the order the command prints them, but those of
// settings.ignored; `also` (when not null) hears the check as well, on that
// thread. Called holding the GIL. A Python signal handler that raises, or
// `cancel` once set (see PassCancel), stops it between two entries; the
// handler's exception, or quillbox.Cancelled, is thrown as
// pybind11::error_already_set. Its warnings become UserWarnings. Throws
// the check's FileSystemError.
// `labels` gathers the objects of every annotation checked.
std::vector<Finding> run_hosted_check(const CheckSettings& settings,
                                      CheckOptions options, CheckListener* also,
                                      const PassCancel& cancel,
                                      LabelStatistics& labels);

}  // namespace quillbox::python3

#endif  // QUILLBOX_PYTHON3_HOSTED_CHECK_H_
