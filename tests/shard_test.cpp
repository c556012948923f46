// --shard K/N end to end: the shards of a dataset together make its whole
// run, and bad values are usage errors.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/quillbox_process.h"
#include "tests/test_dataset.h"

namespace quillbox {
namespace {

using testing::ProcessResult;
using testing::run_quillbox;

// Newlines are dropped and a final one adds no extra empty line, so a bare summary block splits
// into three lines: an empty one, the total and another empty one.
std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream stream(out);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The entry lines of a run's output (the summary cut off), and its total.
struct RunLines {
  std::vector<std::string> entries;
  // Stays -1 when the output has no summary line, a value that no real count can take.
  int total = -1;
};

RunLines run_lines(const std::string& out) {
  RunLines run;
  const std::string kTotal = "total draw files: ";
  for (const std::string& line : lines_of(out)) {
    // A search for the last match at or before index 0 can succeed only at the start of the line,
    // which makes this a prefix test.
    if (line.rfind(kTotal, 0) == 0) {
      run.total = std::stoi(line.substr(kTotal.size()));
    } else if (!line.empty()) {
      run.entries.push_back(line);
    }
  }
  return run;
}

// Reads the 1-based listing position in front of the slash, so a line starting "4/12 " gives 4.
// The line must begin with a number, or std::stoul throws.
size_t position_of(const std::string& line) {
  return std::stoul(line.substr(0, line.find('/')));
}

// Runs shard 1/N to N/N of `dataset` with `options` and the positional
// arguments `positional` into one label/, and checks that their lines and
// files together are those of one whole run.
void expect_shards_make_the_whole_run(
    const testing::TestDataset& dataset, int count,
    const std::vector<std::string>& options,
    const std::vector<std::string>& positional) {
  std::filesystem::remove_all(dataset.label_dir());
  std::vector<std::string> whole_args = options;
  whole_args.insert(whole_args.end(), {"-j", "3"});
  whole_args.insert(whole_args.end(), positional.begin(), positional.end());
  const ProcessResult whole = run_quillbox(whole_args);
  ASSERT_EQ(whole.exit_status, 0) << whole.err;
  const RunLines expected = run_lines(whole.out);
  const auto expected_files = testing::files_of(dataset.label_dir());
  std::filesystem::remove_all(dataset.label_dir());

  std::vector<std::string> together;
  int total = 0;
  for (int k = 1; k <= count; ++k) {
    std::vector<std::string> args = options;
    args.insert(args.end(),
                {"--shard", std::to_string(k) + "/" + std::to_string(count),
                 "-j", "2"});
    args.insert(args.end(), positional.begin(), positional.end());
    const ProcessResult r = run_quillbox(args);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const RunLines lines = run_lines(r.out);
    for (const std::string& line : lines.entries) {
      EXPECT_EQ((position_of(line) - 1) % count, size_t(k - 1)) << line;
      together.push_back(line);
    }
    total += lines.total;
  }
  std::stable_sort(together.begin(), together.end(),
                   [](const std::string& a, const std::string& b) {
                     return position_of(a) < position_of(b);
                   });
  EXPECT_EQ(together, expected.entries);
  EXPECT_EQ(total, expected.total);
  EXPECT_EQ(testing::files_of(dataset.label_dir()), expected_files);
}

TEST(ShardRun, ShardsTogetherMakeTheWholeRun) {
  const testing::TestDataset dataset;
  for (int k = 0; k < 11; ++k) {
    const std::string name = std::string("p").append(std::to_string(k));
    dataset.add_picture(name, 96, 64);
    if (k % 4 == 1) continue;  // missing xml
    dataset.add_annotation(name, {{k % 3 == 0 ? "cat" : "dog", 5, 5, 40, 30}});
  }
  testing::write_file(dataset.jpg_dir() + "/notes.txt", "not a picture");
  testing::write_file(dataset.jpg_dir() + "/p2.JPG", "not taken either");
  expect_shards_make_the_whole_run(dataset, 3, {}, {dataset.root(), "dog"});
}

// Which labels get colours apart is a fact of the whole run: a shard whose
// own pictures hold other labels most often still draws as the whole run.
TEST(ShardRun, AutoColoursOfShardsAreThoseOfTheWholeRun) {
  const testing::TestDataset dataset;
  // Picture k holds labels l0 to lk: thirteen labels, each less frequent
  // than the one before, so that each shard ranks them differently.
  for (int k = 0; k < 13; ++k) {
    const std::string name = std::string("p").append(std::to_string(k));
    dataset.add_picture(name, 160, 120);
    std::vector<testing::TestObject> boxes;
    for (int j = 0; j <= k; ++j) {
      boxes.push_back({std::string("l").append(std::to_string(j)), 2 + 4 * j,
                       2 + 3 * j, 60 + 4 * j, 50 + 3 * j});
    }
    dataset.add_annotation(name, boxes);
  }
  for (int count : {3, 7}) {
    SCOPED_TRACE(count);
    expect_shards_make_the_whole_run(dataset, count, {"--colors", "auto"},
                                     {dataset.root()});
  }
}

TEST(ShardRun, AShardWithoutPicturePrintsOnlyTheSummary) {
  const testing::TestDataset dataset;
  dataset.add_picture("a");
  dataset.add_annotation("a", {{"dog", 5, 5, 40, 30}});
  testing::write_file(dataset.jpg_dir() + "/notes.txt", "not a picture");
  // The folder has two entries, so no position reaches 3 or 7, whether or not notes.txt is
  // counted.
  for (const char* shard : {"3/3", "7/7"}) {
    const ProcessResult r = run_quillbox({"--shard", shard, dataset.root()});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "\ntotal draw files: 0\n\n") << shard;
    EXPECT_EQ(r.err, "");
  }
  EXPECT_TRUE(testing::files_of(dataset.label_dir()).empty());
}

TEST(ShardRun, BadValuesAreUsageErrorsThatTouchNothing) {
  const testing::TestDataset dataset;
  dataset.add_picture("a");
  // In turn: K below 1, K above N, no numbers, no shards at all, no slash, nothing, and trailing
  // text after a valid value.
  for (const char* value : {"0/3", "4/3", "a/b", "1/0", "1", "", "1/3x"}) {
    for (const bool joined : {false, true}) {
      const std::vector<std::string> args =
          joined ? std::vector<std::string>{std::string("--shard=") + value,
                                            dataset.root()}
                 : std::vector<std::string>{"--shard", value, dataset.root()};
      const ProcessResult r = run_quillbox(args);
      EXPECT_EQ(r.exit_status, 2) << value;
      EXPECT_EQ(r.err, std::string("quillbox: error: invalid --shard value '") +
                           value + "'\ntry 'quillbox --help'\n");
      EXPECT_EQ(r.out, "");
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dataset.label_dir()));

  // 1/2 is a valid value, so the error can only come from combining it with --check.
  const ProcessResult r =
      run_quillbox({"--check", "--shard", "1/2", dataset.root()});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.err,
            "quillbox: error: --shard applies to marking runs, not to "
            "--check\ntry 'quillbox --help'\n");
}

// A run holds label/ while it writes there: the other shards of its run
// share it, a run with other options is refused at once, and nothing of
// the lock is left after.
TEST(LabelLock, ShardsShareLabelAndOtherOptionsAreRefused) {
  testing::TestDataset dataset;
  for (const char* name : {"a", "b", "c", "d"}) {
    dataset.add_picture(name);
    dataset.add_annotation(name, {{"dog", 10, 20, 100, 120}});
  }
  const std::string record = dataset.root() + "/.label.quillbox-lock";
  // Its first line waits until it is read, the lock held.
  testing::QuillboxProcess first({"--shard", "1/2", dataset.root()},
                                 {.output_held = true});
  for (int k = 0; k < 1000 && !std::filesystem::exists(record); ++k) {
    ::usleep(10'000);
  }
  ASSERT_TRUE(std::filesystem::exists(record));

  const ProcessResult second =
      run_quillbox({"-j", "2", "--shard", "2/2", dataset.root()});
  EXPECT_EQ(second.exit_status, 0) << second.err;
  EXPECT_EQ(second.err, "");
  const ProcessResult other =
      run_quillbox({"--colors", "auto", dataset.root()});
  EXPECT_EQ(other.exit_status, 1);
  EXPECT_EQ(other.out, "");
  EXPECT_EQ(other.err,
            "quillbox: error: " + dataset.label_dir() +
                ": in use by quillbox process " + std::to_string(first.pid()) +
                ", whose options differ: --shard 1/2 " + dataset.root() + "\n");

  for (std::string line; first.read_line(line);) {
  }
  const ProcessResult done = first.wait();
  EXPECT_EQ(done.exit_status, 0) << done.err;
  EXPECT_FALSE(std::filesystem::exists(record));
  EXPECT_EQ(dataset.label_files(),
            (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg", "d.jpg"}));
  // Free again: the run refused before runs now.
  EXPECT_EQ(run_quillbox({"--colors", "auto", dataset.root()}).exit_status, 0);
  EXPECT_FALSE(std::filesystem::exists(record));
}

}  // namespace
}  // namespace quillbox
