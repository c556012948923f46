// --report FILE where FILE cannot be written, through the built command:
// the run loses nothing of its own and says what failed.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/quillbox_process.h"
#include "tests/test_dataset.h"

namespace quillbox {
namespace {

using testing::ProcessResult;
using testing::run_quillbox;
using testing::TestDataset;

TEST(ReportFile, AFolderThatIsNotThereFailsBeforeTheRun) {
  TestDataset dataset;
  dataset.add_picture("p");
  dataset.add_annotation("p", {{"dog", 1, 2, 30, 40}});
  const std::string report = dataset.root() + "/none/r.json";
  for (const char* mode : {"--check", "-j1"}) {
    const ProcessResult r =
        run_quillbox({mode, "--report", report, dataset.root()});
    EXPECT_EQ(r.exit_status, 1) << mode;
    EXPECT_EQ(r.out, "") << mode;
    EXPECT_EQ(r.err, "quillbox: error: " + report +
                         ": cannot write: No such file or directory\n")
        << mode;
    // A marking run writes its pictures into label/, so the missing folder shows that the
    // unwritable report stopped it before any picture was made.
    EXPECT_FALSE(std::filesystem::exists(dataset.label_dir())) << mode;
  }
}

TEST(ReportFile, AFullDiskFailsAfterTheRunWithItsLinesAndPictures) {
  TestDataset dataset;
  for (const char* name : {"a", "b", "c"}) {
    dataset.add_picture(name);
    dataset.add_annotation(name, {{"dog", 1, 2, 30, 40}});
  }
  // The same run without a report supplies the output and picture names that the failing run must
  // match. label/ is removed afterwards, so whatever is in it at the end comes from the second
  // run.
  const ProcessResult plain = run_quillbox({"-j", "2", dataset.root()});
  ASSERT_EQ(plain.exit_status, 0);
  const std::vector<std::string> pictures = dataset.label_files();
  std::filesystem::remove_all(dataset.label_dir());

  testing::TempDir folder;
  // Declared after folder so that it is destroyed first: the file system is unmounted before
  // TempDir removes the folder it sits on.
  testing::SmallFileSystem disk(folder.path(), 64 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a file system here";
  disk.fill();
  const std::string report = folder.path() + "/r.json";
  const ProcessResult r =
      run_quillbox({"-j", "2", "--report", report, dataset.root()});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, plain.out);
  EXPECT_EQ(r.err, "quillbox: error: " + report +
                       ": cannot write: No space left on device\n");
  EXPECT_EQ(dataset.label_files(), pictures);
  // With only the filler left, the failed write has left neither a partial r.json nor a temporary
  // file beside it.
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(folder.path())) {
    left.push_back(e.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"filler"});
}

}  // namespace
}  // namespace quillbox
