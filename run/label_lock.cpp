#include "run/label_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace quillbox {
namespace {

// Open file description locks on two bytes of the record: kGuard is held
// alone, briefly, by a run entering or leaving, so that reading the
// record and joining (or finding itself last) is one step; kMembers is
// held shared by every run inside, so a run that can take it alone knows
// there is no other.
constexpr off_t kGuard = 0;
constexpr off_t kMembers = 1;

// Sets a lock of `type` (F_RDLCK, F_WRLCK, F_UNLCK) on `byte`; waits for
// it when `wait`. Returns false when another holds a conflicting lock.
bool lock_byte(int fd, off_t byte, short type, bool wait,
               const std::string& path) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) {
      return true;
    }
    if (errno == EINTR) continue;
    if (!wait && (errno == EAGAIN || errno == EACCES)) return false;
    throw FileSystemError("lock", path, errno);
  }
}

// Whether `path` still names the file open as `fd`: a run that left last
// removes the record, and one that opened it before must open it anew.
bool names_open_file(int fd, const std::string& path) {
  struct stat open_file, named;
  return ::fstat(fd, &open_file) == 0 && ::stat(path.c_str(), &named) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

// Who is inside: the key they share and each run's process id and
// options, in the order they came in. As text: the key's size, a line
// break and the key, then a line "\nPID OPTIONS" for each run.
struct Record {
  struct Member {
    long pid;
    std::string options;
  };
  std::string key;
  std::vector<Member> members;
};

std::string text_of(const Record& record) {
  std::string text = std::to_string(record.key.size()) + "\n" + record.key;
  for (const Record::Member& member : record.members) {
    text += '\n';
    text += std::to_string(member.pid);
    text += ' ';
    text += member.options;
  }
  return text;
}

// A record that does not read as one (cut short by a full disk, say)
// has an empty key and no member.
Record read_record(int fd, const std::string& path) {
  std::string text;
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw FileSystemError("read", path, errno);
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
    at += got;
  }
  Record record;
  const size_t first = text.find('\n');
  if (first == std::string::npos) return record;
  const unsigned long size = std::strtoul(text.c_str(), nullptr, 10);
  if (size > text.size() - first - 1) return record;
  record.key = text.substr(first + 1, size);
  std::string_view rest = std::string_view(text).substr(first + 1 + size);
  while (rest.starts_with('\n')) {
    rest.remove_prefix(1);
    const std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(line.size());
    const size_t space = line.find(' ');
    if (space == std::string_view::npos) continue;
    record.members.push_back(
        {std::strtol(std::string(line.substr(0, space)).c_str(), nullptr, 10),
         std::string(line.substr(space + 1))});
  }
  return record;
}

void write_record(int fd, const std::string& text, const std::string& path) {
  if (::ftruncate(fd, 0) != 0) throw FileSystemError("write", path, errno);
  for (size_t done = 0; done < text.size();) {
    const ssize_t put = ::pwrite(fd, text.data() + done, text.size() - done,
                                 static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) throw FileSystemError("write", path, errno);
    done += static_cast<size_t>(put);
  }
}

}  // namespace

LabelLockError::LabelLockError(const std::string& folder, long pid,
                               const std::string& options)
    : Error(folder + ": in use by quillbox process " + std::to_string(pid) +
            ", whose options differ: " + options) {}

std::string LabelLock::record_path(const std::string& folder) {
  std::string_view trimmed(folder);
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  const size_t slash = trimmed.rfind('/');
  const std::string_view parent =
      slash == std::string_view::npos ? "" : trimmed.substr(0, slash + 1);
  const std::string_view name =
      slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  return std::string(parent) + "." + std::string(name) + ".quillbox-lock";
}

LabelLock::LabelLock(const std::string& folder, const LockOwner& owner)
    : path_(record_path(folder)), owner_(owner) {
  // One line for each run in the record.
  for (char& c : owner_.options) {
    if (c == '\n') c = ' ';
  }
  int fd = -1;
  for (;;) {
    fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
      // Nothing to coordinate through: the run goes as it always has.
      if (errno == EACCES || errno == EROFS || errno == EPERM) return;
      throw FileSystemError("open", path_, errno);
    }
    try {
      lock_byte(fd, kGuard, F_WRLCK, true, path_);
    } catch (...) {
      ::close(fd);
      throw;
    }
    if (names_open_file(fd, path_)) break;
    ::close(fd);
  }
  try {
    // Taken alone, no run is inside: a record left by one that was
    // killed is stale.
    Record record;
    if (!lock_byte(fd, kMembers, F_WRLCK, false, path_)) {
      record = read_record(fd, path_);
      if (record.key != owner.key && !record.members.empty()) {
        const Record::Member& first = record.members.front();
        throw LabelLockError(folder, first.pid, first.options);
      }
    }
    record.key = owner.key;
    record.members.push_back({::getpid(), owner_.options});
    write_record(fd, text_of(record), path_);
    lock_byte(fd, kMembers, F_RDLCK, false, path_);
    lock_byte(fd, kGuard, F_UNLCK, false, path_);
  } catch (...) {
    ::close(fd);
    throw;
  }
  fd_ = fd;
  pending_ = std::make_unique<PendingFile>(path_);
}

LabelLock::~LabelLock() {
  if (fd_ < 0) return;
  try {
    lock_byte(fd_, kGuard, F_WRLCK, true, path_);
    // Alone inside when the shared lock becomes a whole one.
    if (lock_byte(fd_, kMembers, F_WRLCK, false, path_)) {
      if (names_open_file(fd_, path_)) ::unlink(path_.c_str());
    } else {
      Record record = read_record(fd_, path_);
      const auto mine = std::find_if(
          record.members.begin(), record.members.end(),
          [&](const Record::Member& member) {
            return member.pid == ::getpid() && member.options == owner_.options;
          });
      if (mine != record.members.end()) record.members.erase(mine);
      write_record(fd_, text_of(record), path_);
    }
  } catch (const Error&) {
    // The record stays; it blocks no one once the locks go with the file.
  }
  ::close(fd_);
}

}  // namespace quillbox
