/*
 * Counts entries as they are committed and writes the counts, rate and time left to the stream.
 * listed() restarts the clock and sets the total, selected() replaces that total, and committed()
 * then writes only when enough time has passed since the last line. All output goes through show()
 * and erase(), which share shown_ to know whether a redrawn line has to be removed.
 */
#include "run/progress.h"

#include <cmath>
#include <utility>

namespace quillbox {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr auto kLogInterval = std::chrono::seconds(10);

// "0:07", "12:34", "1:02:03".
std::string duration_text(double seconds) {
  // Rounding comes before the split into units, so 59.6 seconds gives "1:00" and not "0:60".
  const long long whole = std::llround(seconds);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600,
                  whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

}  // namespace

std::string progress_text(size_t done, size_t total, int64_t written,
                          double seconds) {
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.1f",
                seconds > 0 ? static_cast<double>(written) / seconds : 0.0);
  // Assumes the remaining entries take as long as the finished ones on average: 30 of 120 done in
  // 10 seconds leaves 90 * 10 / 30 = 30, "0:30". `done` must not exceed `total`, as the unsigned
  // difference would wrap.
  const std::string left =
      done == 0 ? "?"
                : duration_text(static_cast<double>(total - done) * seconds /
                                static_cast<double>(done));
  return std::to_string(done) + "/" + std::to_string(total) + " entries, " +
         std::to_string(written) + " pictures written, " + rate +
         " pictures/s, " + left + " left";
}

ProgressDisplay::ProgressDisplay(std::FILE* stream, Mode mode, size_t width,
                                 std::function<Clock::time_point()> now)
    : stream_(stream), mode_(mode), width_(width), now_(std::move(now)) {
  start_ = last_shown_ = now_();
}

ProgressDisplay::~ProgressDisplay() { erase(); }

void ProgressDisplay::listed(const std::vector<std::string>& names) {
  start_ = last_shown_ = now_();
  total_ = names.size();
}

void ProgressDisplay::selected(const std::vector<size_t>& indices,
                               bool /*whole_listing*/) {
  total_ = indices.size();
}

void ProgressDisplay::committed(const CommittedEntry& entry,
                                EntryData* /*data*/) {
  // A failed entry is not counted.
  if (entry.error) {
    erase();
    return;
  }
  ++done_;
  if (!entry.result.jpg_out_file.empty()) ++written_;
  const Clock::time_point at = now_();
  if (mode_ == Mode::kRedraw) {
    // The first entry shows at once; later ones at most ten times a second.
    if (!shown_ || at - last_shown_ >= kRedrawInterval) show(at, "");
  } else if (at - last_shown_ >= kLogInterval) {
    show(at, "\n");
  }
}

void ProgressDisplay::finished(int64_t /*total_draw_file*/) {
  if (mode_ == Mode::kRedraw) {
    erase();
  } else {
    show(now_(), "\n");
  }
}

void ProgressDisplay::show(Clock::time_point at, const char* ending) {
  const double seconds = std::chrono::duration<double>(at - start_).count();
  std::string text = progress_text(done_, total_, written_, seconds);
  if (mode_ == Mode::kRedraw) {
    // Cut before the control codes are added, so they neither count towards the width nor get cut
    // off.
    if (width_ > 1 && text.size() > width_ - 1) text.resize(width_ - 1);
    // Back to the start of the line, and erase what a longer line left.
    text = "\r" + text + "\x1b[K";
  } else {
    text = "quillbox: progress: " + text;
  }
  text += ending;
  std::fputs(text.c_str(), stream_);
  std::fflush(stream_);
  last_shown_ = at;
  shown_ = true;
}

void ProgressDisplay::erase() {
  // Clearing shown_ below lets the destructor run after finished() without writing again.
  if (mode_ != Mode::kRedraw || !shown_) return;
  std::fputs("\r\x1b[K", stream_);
  std::fflush(stream_);
  shown_ = false;
}

}  // namespace quillbox
