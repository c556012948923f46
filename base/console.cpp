/*
 * Writes a line, its line break and a flush in turn, and reports the first of them to fail as a
 * WriteError.
 */
#include "base/console.h"

#include <cerrno>

#include "base/error.h"

namespace quillbox {

void StreamConsole::write_line(std::string_view line) {
  // Cleared first, so that a value left by an earlier call is not reported as the cause.
  errno = 0;
  if (std::fwrite(line.data(), 1, line.size(), stream_) != line.size() ||
      std::fputc('\n', stream_) == EOF || std::fflush(stream_) != 0) {
    const int error = errno;
    std::clearerr(stream_);
    if (error != 0) throw WriteError(name_, error);
    throw WriteError(name_, "stream error");
  }
}

}  // namespace quillbox
