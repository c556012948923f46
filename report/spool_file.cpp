/*
 * Collects appended text in memory, spills it to a nameless file and copies the whole to another
 * descriptor on request. Both append() and copy_to() go through flush(), so the file receives the
 * text in the order it was appended. The descriptor's offset is shared state: it has to stand at
 * the end whenever flush() writes.
 */
#include "report/spool_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "base/error.h"
#include "base/pending_file.h"

namespace quillbox {
namespace {

constexpr size_t kBufferBytes = 256 * 1024;

// A named file made and unlinked at once, where the file system cannot
// make a file without a name. Marked pending for that moment.
int open_unlinked(const std::string& folder) {
  // Shared by all threads of the process, so two spools made at once try different names; the
  // process id keeps other running processes apart.
  static std::atomic<unsigned long> counter{0};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string path = folder + "/.quillbox-" +
                             std::to_string(::getpid()) + "-spool-" +
                             std::to_string(counter.fetch_add(1)) + ".tmp";
    PendingFile pending(path);
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::unlink(path.c_str());
      return fd;
    }
    // A name already taken is worth another try with the next number; any other error would only
    // repeat.
    if (errno != EEXIST) return -1;
  }
  return -1;
}

}  // namespace

void write_all(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      throw WriteError(path, errno);
    }
    // After a short write only the rest is sent: 60 of 100 bytes taken leaves 40 for the next
    // round.
    bytes.remove_prefix(static_cast<size_t>(put));
  }
}

SpoolFile::SpoolFile(const std::string& folder, const std::string& named_for)
    : named_for_(named_for) {
  fd_ = ::open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  // These three errors concern the folder itself, so a named file would fail there too; other
  // errors may only mean that O_TMPFILE is not supported.
  if (fd_ < 0 && errno != ENOENT && errno != ENOTDIR && errno != EACCES) {
    fd_ = open_unlinked(folder);
  }
  if (fd_ < 0) throw WriteError(named_for_, errno);
  buffer_.reserve(kBufferBytes);
}

SpoolFile::~SpoolFile() {
  if (fd_ >= 0) ::close(fd_);
}

void SpoolFile::append(std::string_view bytes) {
  buffer_ += bytes;
  // Tested after adding, so the buffer can pass the limit: 200 KiB followed by 100 KiB is written
  // as one piece of 300 KiB.
  if (buffer_.size() >= kBufferBytes) flush();
}

void SpoolFile::flush() {
  write_all(fd_, buffer_, named_for_);
  buffer_.clear();
}

void SpoolFile::copy_to(int fd) {
  flush();
  if (::lseek(fd_, 0, SEEK_SET) < 0) throw WriteError(named_for_, errno);
  std::vector<char> block(1 << 20);
  for (;;) {
    const ssize_t got = ::read(fd_, block.data(), block.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      throw WriteError(named_for_, errno);
    }
    if (got == 0) break;
    write_all(fd, std::string_view(block.data(), static_cast<size_t>(got)),
              named_for_);
  }
  if (::lseek(fd_, 0, SEEK_END) < 0) throw WriteError(named_for_, errno);
}

}  // namespace quillbox
