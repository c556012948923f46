// --report FILE wherever it points, through the built command: a path
// the run must not write is refused before the run, a device or a link is
// written through, and where FILE cannot be written the run loses nothing
// of its own and says what failed.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/quillbox_process.h"
#include "tests/test_dataset.h"

namespace quillbox {
namespace {

using testing::ProcessResult;
using testing::run_quillbox;
using testing::TestDataset;

// A dataset of one annotated picture, which a check finds without a
// <size>; `inputs` are its files by name.
struct OnePicture {
  OnePicture() {
    dataset.add_picture("p");
    dataset.add_annotation("p", {{"dog", 1, 2, 30, 40}});
  }
  // Reads both folders afresh on each call, so a copy taken before a run can be compared with a
  // later call to show changed bytes as well as added or lost files. merge() leaves out names
  // already present; p.jpg and p.xml differ, so both are kept.
  std::map<std::string, std::string> inputs() const {
    auto files = testing::files_of(dataset.jpg_dir());
    files.merge(testing::files_of(dataset.xml_dir()));
    return files;
  }
  TestDataset dataset;
};

TEST(ReportFile, PathsTheRunRefusesAreUsageErrorsBeforeTheRun) {
  OnePicture one;
  const std::string root = one.dataset.root();
  const std::map<std::string, std::string> inputs = one.inputs();
  testing::TempDir outside;
  // The link's own path lies outside the dataset and only its target is inside Annotations/, so
  // this case is refused only if the run resolves links before it compares folders.
  std::filesystem::create_symlink(one.dataset.xml_dir() + "/p.xml",
                                  outside.path() + "/link.json");
  std::filesystem::create_directory(outside.path() + "/folder");
  struct Case {
    std::string report;
    std::string why;
  };
  // new.json does not exist, unlike p.xml and p.jpg, so the refusal has to go by the folder and
  // not by whether an input would be overwritten. For the link, the message names the path as
  // given but the folder of its target.
  const Case kCases[] = {
      {root + "/Annotations/p.xml",
       "inside " + root + "/Annotations, an input of the run"},
      {root + "/JPEGImages/p.jpg",
       "inside " + root + "/JPEGImages, an input of the run"},
      {root + "/JPEGImages/new.json",
       "inside " + root + "/JPEGImages, an input of the run"},
      {outside.path() + "/link.json",
       "inside " + root + "/Annotations, an input of the run"},
      {outside.path() + "/folder", "a folder, not a file"},
      {outside.path() + "/none/r.json",
       "no folder " + outside.path() + "/none"},
  };
  for (const Case& c : kCases) {
    for (const char* mode : {"--check", "-j1"}) {
      const ProcessResult r = run_quillbox({mode, "--report", c.report, root});
      EXPECT_EQ(r.exit_status, 2) << c.report << " " << mode;
      EXPECT_EQ(r.out, "") << c.report << " " << mode;
      EXPECT_EQ(r.err,
                "quillbox: error: --report " + c.report + ": " + c.why + "\n")
          << mode;
      // The dataset is shared by all cases and modes, so a label/ made by one run would also fail
      // this check in the runs after it.
      EXPECT_FALSE(std::filesystem::exists(one.dataset.label_dir())) << mode;
      EXPECT_EQ(one.inputs(), inputs) << c.report << " " << mode;
    }
  }
  const ProcessResult empty = run_quillbox({"--report", "", root});
  EXPECT_EQ(empty.exit_status, 2);
  EXPECT_EQ(empty.err, "quillbox: error: --report '': an empty file name\n");
  EXPECT_TRUE(std::filesystem::is_symlink(outside.path() + "/link.json"));
}

TEST(ReportFile, InsideLabelWorksOnAFirstRun) {
  for (const char* mode : {"--check", "-j1"}) {
    // Built anew for each mode: label/ must be absent when the run starts, and a marking run
    // leaves one behind.
    OnePicture one;
    const std::string report = one.dataset.label_dir() + "/r.json";
    const ProcessResult r =
        run_quillbox({mode, "--report", report, one.dataset.root()});
    // The annotation has no <size>, which --check reports with status 3, while the marking run
    // accepts it and exits 0.
    EXPECT_EQ(r.exit_status, std::string(mode) == "--check" ? 3 : 0)
        << mode << r.err;
    // The opening {"quillbox": is 12 characters long. On an empty report substr gives an empty
    // string, so the comparison fails without throwing.
    EXPECT_EQ(testing::read_file(report).substr(0, 12), "{\"quillbox\":")
        << mode;
  }
}

TEST(ReportFile, ALinkToAFileStaysALinkAndItsFileIsReplaced) {
  OnePicture one;
  testing::TempDir outside;
  const std::string file = outside.path() + "/kept.json";
  const std::string link = outside.path() + "/r.json";
  testing::write_file(file, "old");
  std::filesystem::create_symlink(file, link);
  const ProcessResult r = run_quillbox({"--report", link, one.dataset.root()});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link), file);
  EXPECT_EQ(testing::read_file(file).substr(0, 12), "{\"quillbox\":");
  // Just the link and its file: a temporary file left beside them would make the count 3.
  EXPECT_EQ(testing::listing(outside.path()).size(), 2u);
}

TEST(ReportFile, ADeviceIsWrittenIntoAndStaysADevice) {
  OnePicture one;
  testing::TempDir outside;
  const std::string device = outside.path() + "/null";
  // Character device 1,3 is the null device on Linux. Making a node of its own keeps the system's
  // /dev/null out of the test, but mknod needs privilege, hence the skip.
  if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
    GTEST_SKIP() << "mknod: " << std::strerror(errno);
  }
  for (const char* mode : {"--check", "-j1"}) {
    const ProcessResult r =
        run_quillbox({mode, "--report", device, one.dataset.root()});
    EXPECT_EQ(r.exit_status, std::string(mode) == "--check" ? 3 : 0) << mode;
    EXPECT_EQ(r.err, "") << mode;
    EXPECT_TRUE(std::filesystem::is_character_file(device)) << mode;
  }
  EXPECT_EQ(testing::listing(outside.path()), std::vector<std::string>{"null"});
}

TEST(ReportFile, StandardOutputOnAPipeGetsTheLinesThenTheReport) {
  OnePicture one;
  const ProcessResult plain = run_quillbox({one.dataset.root()});
  // Lets the second run start without label/, as the first did, so that their lines can be
  // compared.
  std::filesystem::remove_all(one.dataset.label_dir());
  // run_quillbox would put standard output on a regular file; this class gives the child a pipe.
  // wait() reads to the end of the output before it reaps, so output beyond the pipe's 4096 bytes
  // does not block the child for good.
  testing::QuillboxProcess run({"--report", "/dev/stdout", one.dataset.root()});
  const ProcessResult r = run.wait();
  EXPECT_EQ(r.exit_status, 0) << r.err;
  // Must stop the test on a mismatch: with output shorter than the plain run's, the substr below
  // would start past the end and throw.
  ASSERT_EQ(r.out.substr(0, plain.out.size()), plain.out);
  EXPECT_EQ(r.out.substr(plain.out.size(), 12), "{\"quillbox\":");
  EXPECT_EQ(r.out.back(), '\n');
  EXPECT_TRUE(std::filesystem::is_symlink("/dev/stdout"));
}

TEST(ReportFile, AFullDiskFailsAfterTheRunWithItsLinesAndPictures) {
  TestDataset dataset;
  for (const char* name : {"a", "b", "c"}) {
    dataset.add_picture(name);
    dataset.add_annotation(name, {{"dog", 1, 2, 30, 40}});
  }
  const ProcessResult plain = run_quillbox({"-j", "2", dataset.root()});
  ASSERT_EQ(plain.exit_status, 0);
  const std::vector<std::string> pictures = dataset.label_files();
  std::filesystem::remove_all(dataset.label_dir());

  testing::TempDir folder;
  // Declared after `folder`, so it is destroyed first and the mount is gone before the folder is
  // removed.
  testing::SmallFileSystem disk(folder.path(), 64 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a file system here";
  disk.fill();
  const std::string report = folder.path() + "/r.json";
  // The dataset lies in a different temporary folder, off the full file system, so the pictures
  // can still be written and only the report fails.
  const ProcessResult r =
      run_quillbox({"-j", "2", "--report", report, dataset.root()});
  // Status 1 marks a failure while running, as against the 2 of a path refused beforehand.
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, plain.out);
  EXPECT_EQ(r.err, "quillbox: error: " + report +
                       ": cannot write: No space left on device\n");
  EXPECT_EQ(dataset.label_files(), pictures);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(folder.path())) {
    left.push_back(e.path().filename().string());
  }
  // Only the file that fill() wrote remains: neither a partial r.json nor a temporary file stays
  // behind.
  EXPECT_EQ(left, std::vector<std::string>{"filler"});
}

}  // namespace
}  // namespace quillbox
