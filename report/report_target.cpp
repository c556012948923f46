/*
 * Decides which file a report is written to and where its working files go, refusing paths that
 * would land in the dataset's inputs. An existing path is judged by what it resolves to, a new one
 * by its folder. Apart from making DATASET/label when it is missing, it only looks at the file
 * system.
 */
#include "report/report_target.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>

#include "base/folder.h"
#include "base/names.h"

namespace quillbox {
namespace {

// The folder part of `path`: "." for a bare name, "/" for the root.
std::string folder_part(const std::string& path) {
  // "out/r.json" gives "out", "r.json" gives "." and "/r.json" gives "/".
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::optional<std::string> resolved(const std::string& path) {
  // realpath() with a null buffer allocates its result with malloc, so free() must release it. It
  // fails for a path that does not exist, which gives nullopt.
  const std::unique_ptr<char, decltype(&std::free)> real(
      ::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The input folder of the dataset that `folder` (resolved) is or lies
// in, or nullptr.
const std::string* input_around(const std::string& folder,
                                const std::string (&inputs)[2]) {
  // An input folder that cannot be examined leaves its stat unset; `present` keeps it out of the
  // comparison.
  struct stat input_info[2];
  bool present[2];
  for (int k = 0; k < 2; ++k) {
    present[k] = ::stat(inputs[k].c_str(), &input_info[k]) == 0;
  }
  // Walks up from `folder` to the root and compares device and inode instead of text, so another
  // spelling or mount of an input is recognised too. `folder` must be absolute: the parent of "."
  // is "." again, and the loop would not end.
  std::string at = folder;
  for (;;) {
    struct stat info;
    if (::stat(at.c_str(), &info) == 0) {
      for (int k = 0; k < 2; ++k) {
        if (present[k] && same_file(info, input_info[k])) return &inputs[k];
      }
    }
    if (at == "/") return nullptr;
    at = folder_part(at);
  }
}

}  // namespace

ReportTargetError::ReportTargetError(const std::string& path,
                                     const std::string& why)
    : Error("--report " + path + ": " + why) {}

ReportTarget report_target(const std::string& path,
                           const std::string& dataset) {
  if (path.empty()) throw ReportTargetError("''", "an empty file name");
  ReportTarget target{path, path, folder_part(path), false};
  if (path.back() == '/') throw ReportTargetError(path, "a folder, not a file");
  const std::string inputs[2] = {join_path(dataset, "JPEGImages"),
                                 join_path(dataset, "Annotations")};

  // lstat() also succeeds for a link whose destination is gone; the stat() after it tells that
  // case from a path that is simply new.
  struct stat link_info;
  if (::lstat(path.c_str(), &link_info) == 0) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
      throw ReportTargetError(path, "a symbolic link to nothing");
    }
    if (S_ISDIR(info.st_mode)) {
      throw ReportTargetError(path, "a folder, not a file");
    }
    const std::optional<std::string> real = resolved(path);
    if (real) {
      if (const std::string* input = input_around(folder_part(*real), inputs)) {
        throw ReportTargetError(path,
                                "inside " + *input + ", an input of the run");
      }
    }
    // A rename would replace the device or FIFO itself, so it is written into directly and the
    // spools go to the temporary folder.
    if (!S_ISREG(info.st_mode)) {
      target.straight = true;
      const char* temporary = std::getenv("TMPDIR");
      target.folder = temporary && *temporary ? temporary : "/tmp";
      return target;
    }
    // Renaming onto the link would replace the link, so the file it names becomes the target, and
    // the working files move beside that file.
    if (S_ISLNK(link_info.st_mode) && real) {
      target.file = *real;
      target.folder = folder_part(*real);
    }
    return target;
  }

  struct stat folder_info;
  if (::stat(target.folder.c_str(), &folder_info) != 0) {
    const std::string label = join_path(dataset, "label");
    // The comparison is textual: another spelling of the label folder is refused while the folder
    // is missing.
    if (target.folder != label) {
      throw ReportTargetError(path, "no folder " + target.folder);
    }
    ensure_folder(label);
  } else if (!S_ISDIR(folder_info.st_mode)) {
    throw ReportTargetError(path, target.folder + " is not a folder");
  }
  // The new file cannot be resolved yet, so its folder is. This follows ensure_folder(), so a
  // label folder just made is checked as well.
  if (const std::optional<std::string> real = resolved(target.folder)) {
    if (const std::string* input = input_around(*real, inputs)) {
      throw ReportTargetError(path,
                              "inside " + *input + ", an input of the run");
    }
  }
  return target;
}

}  // namespace quillbox
