// A run ended by a signal in the middle of a larger dataset: no picture
// under an output name is ever half-written, and after SIGINT or SIGTERM
// no temporary file is left either; the exit status shows the signal.
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "tests/quillbox_process.h"
#include "tests/test_dataset.h"

namespace quillbox {
namespace {

class InterruptTest : public ::testing::Test {
 protected:
  static constexpr int kPictures = 120;

  // Pictures of a size that takes a moment to encode and write, a third
  // of them without annotation (notice copies), and the outputs of one
  // whole run to compare with. Their names are long enough that the lines
  // after the 40th take more than twice the page that the output pipe
  // holds (once in the pipe, once read ahead by read_line): a run cannot
  // end before the test has read them, so the signal always finds it
  // running.
  InterruptTest() {
    cv::Mat noise(480, 640, CV_8UC3);
    cv::randu(noise, 0, 256);
    const std::string long_name(160, 'n');
    for (int k = 0; k < kPictures; ++k) {
      const std::string name = long_name + std::to_string(k);
      cv::imwrite(dataset_.jpg_dir() + "/" + name + ".jpg", noise);
      if (k % 3 != 0) {
        dataset_.add_annotation(name, {{"dog", 10 + k, 20, 300, 400}});
      }
    }
    const testing::ProcessResult whole =
        testing::run_quillbox({dataset_.root()});
    EXPECT_EQ(whole.exit_status, 0) << whole.err;
    complete_out_ = whole.out;
    complete_ = testing::files_of(dataset_.label_dir());
    EXPECT_EQ(complete_.size(), static_cast<size_t>(kPictures));
    std::filesystem::remove_all(dataset_.label_dir());
  }

  // Starts a run with `jobs` workers (and the review page's thumbnails
  // when `html`), lets it print `lines` lines, sends `signal` and checks
  // what the run left behind.
  void interrupt_after(int lines, int signal, const std::string& jobs,
                       bool html = false) {
    std::filesystem::remove_all(dataset_.label_dir());
    std::vector<std::string> args = {"-j", jobs, dataset_.root()};
    if (html) args.insert(args.begin(), "--html");
    testing::QuillboxProcess run(args);
    std::string out;
    std::string line;
    for (int k = 0; k < lines && run.read_line(line); ++k) out += line + "\n";
    run.send(signal);
    const testing::ProcessResult result = run.wait();
    out += result.out;

    EXPECT_EQ(result.signal, signal) << result.err;
    EXPECT_EQ(result.exit_status, -1);
    // The lines printed are those of the whole run, up to where it ended.
    EXPECT_EQ(complete_out_.rfind(out, 0), 0u) << out;
    EXPECT_LT(out.size(), complete_out_.size());

    int temporaries = 0;
    for (const auto& [name, bytes] : testing::files_of(dataset_.label_dir())) {
      if (html && name == ".thumbs") continue;
      if (name.ends_with(".jpg")) {
        ASSERT_TRUE(complete_.count(name)) << name;
        EXPECT_EQ(bytes, complete_.at(name)) << name << " is not whole";
      } else {
        EXPECT_EQ(name.rfind(".quillbox-", 0), 0u) << name;
        EXPECT_TRUE(name.ends_with(".tmp")) << name;
        ++temporaries;
      }
    }
    // Only SIGKILL, which cannot be handled, may leave the one temporary
    // file that was being written.
    EXPECT_LE(temporaries, signal == SIGKILL ? 1 : 0);
    // The workers write thumbnails as unnamed files first: even SIGKILL
    // leaves only whole ones.
    if (!html) return;
    for (const auto& [name, bytes] :
         testing::files_of(dataset_.label_dir() + "/.thumbs")) {
      EXPECT_TRUE(bytes.starts_with("\xff\xd8") && bytes.ends_with("\xff\xd9"))
          << name << " is not whole";
    }
  }

  testing::TestDataset dataset_;
  std::string complete_out_;
  std::map<std::string, std::string> complete_;
};

TEST_F(InterruptTest, NoHalfWrittenPictureAndNoTemporaryFile) {
  for (const char* jobs : {"1", "4"}) {
    for (int signal : {SIGINT, SIGTERM, SIGKILL}) {
      for (int lines : {1, 7, 40}) {
        SCOPED_TRACE(std::string("-j ") + jobs + ", signal " +
                     std::to_string(signal) + " after " +
                     std::to_string(lines) + " lines");
        interrupt_after(lines, signal, jobs);
      }
    }
  }
  for (int signal : {SIGINT, SIGKILL}) {
    for (int lines : {1, 40}) {
      SCOPED_TRACE("--html -j 4, signal " + std::to_string(signal) + " after " +
                   std::to_string(lines) + " lines");
      interrupt_after(lines, signal, "4", /*html=*/true);
    }
  }
}

// Waits until the folder watched by `inotify_fd` gets a file whose name
// starts with `prefix`.
bool wait_for_file(const std::string& prefix, int inotify_fd) {
  alignas(inotify_event) char events[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(inotify_fd, events, sizeof events);
    if (got <= 0) return false;
    for (char* p = events; p < events + got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(p);
      if (event->len > 0 && std::string(event->name).rfind(prefix, 0) == 0) {
        return true;
      }
      p += sizeof(inotify_event) + event->len;
    }
  }
}

TEST(InterruptDuringAWrite, RemovesTheTemporaryFileOrLeavesOnlyItOnKill) {
  // Pictures of noise give large files that take a while to write; the
  // signal goes out the moment the temporary file appears. The run's
  // output is held, so it is still going then: its first line waits.
  testing::TestDataset dataset;
  cv::Mat noise(1500, 2000, CV_8UC3);
  cv::randu(noise, 0, 256);
  for (const char* name : {"a", "b", "c"}) {
    cv::imwrite(dataset.jpg_dir() + "/" + name + ".jpg", noise);
    dataset.add_annotation(name, {{"dog", 10, 20, 300, 400}});
  }
  std::filesystem::create_directory(dataset.label_dir());
  for (const char* jobs : {"1", "4"}) {
    for (int signal : {SIGINT, SIGTERM, SIGQUIT, SIGUSR1, SIGKILL}) {
      SCOPED_TRACE(std::string("-j ") + jobs + ", signal " +
                   std::to_string(signal));
      for (const auto& e :
           std::filesystem::directory_iterator(dataset.label_dir())) {
        std::filesystem::remove(e.path());
      }
      const int inotify_fd = ::inotify_init1(IN_CLOEXEC);
      ASSERT_GE(inotify_fd, 0);
      ASSERT_GE(::inotify_add_watch(inotify_fd, dataset.label_dir().c_str(),
                                    IN_CREATE),
                0);
      testing::QuillboxProcess run({"-j", jobs, dataset.root()},
                                   {.output_held = true});
      ASSERT_TRUE(wait_for_file(".quillbox-", inotify_fd));
      run.send(signal);
      const testing::ProcessResult result = run.wait();
      ::close(inotify_fd);
      EXPECT_EQ(result.signal, signal);

      int temporaries = 0;
      for (const auto& [name, bytes] : testing::files_of(dataset.label_dir())) {
        if (name.ends_with(".jpg")) {
          // Whole: it decodes without a warning from the decoder.
          EXPECT_EQ(cv::imread(dataset.label_dir() + "/" + name).size(),
                    noise.size());
        } else {
          ++temporaries;
        }
      }
      EXPECT_LE(temporaries, signal == SIGKILL ? 1 : 0);
      EXPECT_EQ(result.err, "");
    }
  }
}

}  // namespace
}  // namespace quillbox
