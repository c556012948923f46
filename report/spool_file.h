// A file without a name, for text written as a run goes and read back
// once at its end: it vanishes with its descriptor, so neither a failure
// nor an interruption (even SIGKILL) leaves it behind.
#ifndef QUILLBOX_REPORT_SPOOL_FILE_H_
#define QUILLBOX_REPORT_SPOOL_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace quillbox {

class SpoolFile {
 public:
  // Makes the file in `folder` (where the data goes at the end, so that
  // it takes space on the same file system). `named_for` names it in
  // errors.
  // Throws WriteError naming `named_for` when it cannot be made.
  SpoolFile(const std::string& folder, const std::string& named_for);
  ~SpoolFile();
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;

  // Buffered. Throws WriteError when the data cannot be written.
  void append(std::string_view bytes);
  // Writes everything appended so far to the descriptor `fd`.
  // Throws WriteError naming `named_for`.
  void copy_to(int fd);

 private:
  void flush();

  std::string named_for_;
  int fd_ = -1;
  std::string buffer_;
};

// Writes all of `bytes` to `fd`, through EINTR and short writes.
// Throws WriteError naming `path`.
void write_all(int fd, std::string_view bytes, const std::string& path);

}  // namespace quillbox

#endif  // QUILLBOX_REPORT_SPOOL_FILE_H_
