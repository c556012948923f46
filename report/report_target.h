// Where a report goes, decided before a run reads or writes anything, so
// that no value of --report can replace an input, a device or a link.
#ifndef QUILLBOX_REPORT_REPORT_TARGET_H_
#define QUILLBOX_REPORT_REPORT_TARGET_H_

#include <string>

#include "base/error.h"

namespace quillbox {

// A report path the run refuses: a usage error, raised before the run.
// Message: "--report <path>: <why>".
class ReportTargetError : public Error {
 public:
  ReportTargetError(const std::string& path, const std::string& why);
};

struct ReportTarget {
  std::string given;  // the path as given; errors name it
  // The file written: `given`, or the regular file a symbolic link names
  // (so that the link stays).
  std::string file;
  // Where the report's working files go: beside `file` when it is put in
  // place by a rename, the temporary folder otherwise.
  std::string folder;
  // An existing file that is not regular (a device, a FIFO, a socket):
  // written into, never replaced.
  bool straight = false;
};

// The target of the report at `path` of a run over the dataset at
// `dataset` (as given). Makes DATASET/label when `path` is inside it and
// it is not there yet, as the run would make it.
// Throws ReportTargetError for an empty path, a folder, a path whose
// folder does not exist, a symbolic link to nothing, and a path inside
// the dataset's JPEGImages/ or Annotations/ (after symbolic links).
// Throws FileSystemError when DATASET/label cannot be made.
ReportTarget report_target(const std::string& path, const std::string& dataset);

}  // namespace quillbox

#endif  // QUILLBOX_REPORT_REPORT_TARGET_H_
