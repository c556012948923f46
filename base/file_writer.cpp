#include "base/file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "base/error.h"
#include "base/pending_file.h"

namespace quillbox {
namespace {

// A name in the folder of `path` that no run ever writes as an output
// (outputs end in ".jpg"), unique within this process.
std::string temporary_path_for(const std::string& path) {
  static std::atomic<unsigned long> counter{0};
  const size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  return folder + ".quillbox-" + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1)) + ".tmp";
}

}  // namespace

namespace {

// Writes all of `bytes` to `fd`. Returns 0, or the errno of the failure.
int write_all(int fd, std::span<const unsigned char> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(put);
  }
  return 0;
}

}  // namespace

void write_file_atomically(const std::string& path,
                           std::span<const unsigned char> bytes) {
  // A run ended by SIGKILL leaves its temporary file behind, and a later
  // process may get the same pid: step over such leftovers.
  constexpr int kMaxAttempts = 1000;
  std::string temporary;
  std::optional<PendingFile> pending;
  int fd = -1;
  for (int attempt = 1; fd < 0; ++attempt) {
    temporary = temporary_path_for(path);
    // Marked before it exists, so that no moment leaves it unmarked.
    pending.emplace(temporary);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                0666);
    if (fd < 0 && (errno != EEXIST || attempt == kMaxAttempts)) {
      throw WriteError(path, errno);
    }
  }

  auto fail = [&](int error, bool close_first) {
    if (close_first) ::close(fd);
    ::unlink(temporary.c_str());
    throw WriteError(path, error);
  };
  if (const int error = write_all(fd, bytes)) fail(error, true);
  if (::close(fd) != 0) fail(errno, false);
  if (std::rename(temporary.c_str(), path.c_str()) != 0) fail(errno, false);
}

void write_file_whole(const std::string& path,
                      std::span<const unsigned char> bytes) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) {
    // A file system without unnamed files (or an older kernel).
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
      write_file_atomically(path, bytes);
      return;
    }
    throw WriteError(path, errno);
  }
  if (const int error = write_all(fd, bytes)) {
    ::close(fd);
    throw WriteError(path, error);
  }
  // Named through /proc, which needs no privilege (AT_EMPTY_PATH would).
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  int error = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(),
                 AT_SYMLINK_FOLLOW) == 0) {
      error = 0;
      break;
    }
    error = errno;
    if (error != EEXIST) break;
    ::unlink(path.c_str());  // the earlier file: none is better than it
  }
  if (::close(fd) != 0 && error == 0) {
    error = errno;
    ::unlink(path.c_str());
  }
  if (error == ENOENT && ::access("/proc/self/fd", F_OK) != 0) {
    // No /proc to name the file by.
    write_file_atomically(path, bytes);
    return;
  }
  if (error != 0) throw WriteError(path, error);
}

}  // namespace quillbox
