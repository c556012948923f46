// A progress display for long runs: entries done of those the run takes,
// pictures written, pictures per second and the time left, on a stream of
// its own (the command's stderr), never mixed into the run's lines.
#ifndef QUILLBOX_RUN_PROGRESS_H_
#define QUILLBOX_RUN_PROGRESS_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "feature/feature.h"

namespace quillbox {

// "120/5011 entries, 98 pictures written, 45.2 pictures/s, 1:48 left";
// the time left is "?" until an entry is done, and the rate is over
// `seconds`, the time since the run listed its pictures.
std::string progress_text(size_t done, size_t total, int64_t written,
                          double seconds);

class ProgressDisplay : public Feature {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Mode {
    // One line redrawn in place ("\r", erase to the end of the line), at
    // most ten times a second, and erased when the run ends: a terminal.
    kRedraw,
    // A line of its own every ten seconds, and a last one when the run
    // completes: a log file.
    kLog,
  };

  // Writes to `stream` (not owned) and ignores failures to write there:
  // the display never ends a run. In kRedraw mode a line is cut to
  // `width` - 1 characters when `width` is not 0, so that it never wraps.
  ProgressDisplay(std::FILE* stream, Mode mode, size_t width = 0,
                  std::function<Clock::time_point()> now = Clock::now);
  // Erases a line still shown (a run that ended with an error), so that
  // the error message starts on a clean line.
  ~ProgressDisplay() override;
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  void listed(const std::vector<std::string>& names) override;
  void selected(const std::vector<size_t>& indices,
                bool whole_listing) override;
  void committed(const CommittedEntry& entry, EntryData* data) override;
  void finished(int64_t total_draw_file) override;

 private:
  void show(Clock::time_point at, const char* ending);
  void erase();

  std::FILE* stream_;
  Mode mode_;
  size_t width_;
  std::function<Clock::time_point()> now_;
  Clock::time_point start_;
  Clock::time_point last_shown_;
  bool shown_ = false;  // a line is on screen (kRedraw) or was written
  size_t total_ = 0;
  size_t done_ = 0;
  int64_t written_ = 0;
};

}  // namespace quillbox

#endif  // QUILLBOX_RUN_PROGRESS_H_
