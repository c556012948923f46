// Where a run's console lines go.
#ifndef QUILLBOX_BASE_CONSOLE_H_
#define QUILLBOX_BASE_CONSOLE_H_

#include <cstdio>
#include <string_view>

namespace quillbox {

// Receives the run's messages, one line at a time, in order. Abstract so
// that the command and the Python module each bring their own writer.
class Console {
 public:
  virtual ~Console() = default;
  // Writes `line` followed by a line break. Throws (quillbox::WriteError,
  // or the host's error) when the line cannot be written.
  virtual void write_line(std::string_view line) = 0;
};

// Writes each line to a C stream and flushes it at once, so a pipe shows
// every line as soon as it is decided. Does not own the stream.
class StreamConsole : public Console {
 public:
  // `name` names the stream in errors, e.g. "standard output".
  StreamConsole(std::FILE* stream, const char* name)
      : stream_(stream), name_(name) {}
  void write_line(std::string_view line) override;

 private:
  std::FILE* stream_;
  const char* name_;
};

}  // namespace quillbox

#endif  // QUILLBOX_BASE_CONSOLE_H_
