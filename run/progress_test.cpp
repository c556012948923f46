/*
 * Pins the exact bytes that ProgressDisplay writes in its two modes, and the text that
 * progress_text builds. The fixture gives the display a memory stream and a clock that moves only
 * when commit() advances it, so the rates and times in the expected strings are exact. A test
 * creates a display, commits entries through it, may call finished(), and then reads the stream
 * with written().
 */
#include "run/progress.h"

#include <cstdio>
#include <stdexcept>

#include <gtest/gtest.h>

namespace quillbox {
namespace {

using std::chrono::milliseconds;
using Clock = ProgressDisplay::Clock;

// Time left is the remaining entries at the mean pace so far, to the nearest second: 120 of 5011
// in 2 s leaves 4891 * 2 / 120 = 81.5 s, shown as 1:22. With nothing done there is no pace, hence
// the question mark.
TEST(ProgressText, DoneRateAndTimeLeft) {
  struct Case {
    size_t done, total;
    int64_t written;
    double seconds;
    const char* text;
  } const kCases[] = {
      {0, 10, 0, 0, "0/10 entries, 0 pictures written, 0.0 pictures/s, ? left"},
      {120, 5011, 98, 2.0,
       "120/5011 entries, 98 pictures written, 49.0 pictures/s, 1:22 left"},
      {1, 2, 1, 4000,
       "1/2 entries, 1 pictures written, 0.0 pictures/s, 1:06:40 left"},
      {7, 7, 3, 0.5,
       "7/7 entries, 3 pictures written, 6.0 pictures/s, 0:00 left"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(progress_text(c.done, c.total, c.written, c.seconds), c.text);
  }
}

// A display on a memory stream with a clock the test moves.
class ProgressTest : public ::testing::Test {
 protected:
  // buffer_ and size_ are declared before stream_, so their initialisers run first and cannot
  // overwrite what open_memstream stores through the pointers.
  ProgressTest() : stream_(open_memstream(&buffer_, &size_)) {}
  ~ProgressTest() override {
    // Closing flushes and may still move the buffer, so the free must come second.
    std::fclose(stream_);
    std::free(buffer_);
  }

  std::unique_ptr<ProgressDisplay> display(ProgressDisplay::Mode mode,
                                           size_t width = 0) {
    return std::make_unique<ProgressDisplay>(stream_, mode, width,
                                             [this] { return now_; });
  }
  // Commits `count` entries `step` apart, every second one writing a file.
  void commit(ProgressDisplay& display, size_t count, Clock::duration step) {
    const std::vector<std::string> names(count, "x.jpg");
    std::vector<size_t> indices(count);
    for (size_t i = 0; i < count; ++i) indices[i] = i;
    display.listed(names);
    display.selected(indices, true);
    for (size_t i = 0; i < count; ++i) {
      // The clock moves before the entry is reported, so entry i arrives at (i + 1) * step.
      now_ += step;
      EntryOutcome result;
      if (i % 2 == 0) result.jpg_out_file = "label/x.jpg";
      display.committed(CommittedEntry{.index = i,
                                       .num = count,
                                       .entry = names[i],
                                       .result = result,
                                       .total_draw_file = 0,
                                       .line_written = true,
                                       .decided = true,
                                       .error = nullptr},
                        nullptr);
    }
  }
  std::string written() {
    // The stream brings buffer_ and size_ up to date on a flush or close.
    std::fflush(stream_);
    return std::string(buffer_, size_);
  }

  char* buffer_ = nullptr;
  size_t size_ = 0;
  std::FILE* stream_;
  Clock::time_point now_{};
};

TEST_F(ProgressTest, RedrawsAtMostTenTimesASecondAndErasesAtTheEnd) {
  const auto shown = display(ProgressDisplay::Mode::kRedraw);
  // At 110 ms the even indices 0 to 10 make 6 pictures, and 6 / 0.11 s is 54.5. The next redraw
  // would be due at 310 ms, after the last entry at 300.
  commit(*shown, 30, milliseconds(10));
  shown->finished(0);
  // The first entry at once, then the entries at 110 and 210 ms.
  EXPECT_EQ(written(),
            "\r1/30 entries, 1 pictures written, 100.0 pictures/s, 0:00 "
            "left\x1b[K"
            "\r11/30 entries, 6 pictures written, 54.5 pictures/s, 0:00 "
            "left\x1b[K"
            "\r21/30 entries, 11 pictures written, 52.4 pictures/s, 0:00 "
            "left\x1b[K"
            "\r\x1b[K");
}

TEST_F(ProgressTest, NarrowTerminalCutsTheLine) {
  const auto shown = display(ProgressDisplay::Mode::kRedraw, 11);
  // Ten characters appear at width 11: the last column stays free.
  commit(*shown, 1, milliseconds(10));
  EXPECT_EQ(written(), "\r1/1 entrie\x1b[K");
}

TEST_F(ProgressTest, LogGetsALineEveryTenSecondsAndALastOne) {
  const auto logged = display(ProgressDisplay::Mode::kLog);
  // Unlike a redraw, the first entry writes no line; finished() adds the one for 25.
  commit(*logged, 25, std::chrono::seconds(1));
  logged->finished(0);
  EXPECT_EQ(written(),
            "quillbox: progress: 10/25 entries, 5 pictures written, 0.5 "
            "pictures/s, 0:15 left\n"
            "quillbox: progress: 20/25 entries, 10 pictures written, 0.5 "
            "pictures/s, 0:05 left\n"
            "quillbox: progress: 25/25 entries, 13 pictures written, 0.5 "
            "pictures/s, 0:00 left\n");
}

TEST_F(ProgressTest, FailedRunLeavesACleanLine) {
  {
    const auto shown = display(ProgressDisplay::Mode::kRedraw);
    commit(*shown, 3, milliseconds(10));
    // The run ends with an error and never calls finished().
  }
  const std::string out = written();
  ASSERT_GE(out.size(), 4u);
  EXPECT_EQ(out.substr(out.size() - 4), "\r\x1b[K");
  // The first match is also the end of the output, so the line was erased once, by the destructor.
  EXPECT_EQ(out.find("\r\x1b[K"), out.size() - 4);
}

}  // namespace
}  // namespace quillbox
