#include "base/file_writer.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.h"
#include "tests/test_dataset.h"

namespace quillbox {
namespace {

std::vector<unsigned char> bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(FileWriter, ReplacesAnExistingFileWhole) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/a.jpg";
  testing::write_file(path, "old contents that are longer");
  write_file_atomically(path, bytes("new"));
  EXPECT_EQ(testing::read_file(path), "new");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(FileWriter, FailedWriteNamesThePathAndKeepsTheOldFile) {
  testing::TempDir dir;
  // A folder in the way of the rename.
  const std::string blocked = dir.path() + "/b.jpg";
  std::filesystem::create_directory(blocked);
  try {
    write_file_atomically(blocked, bytes("x"));
    ADD_FAILURE();
  } catch (const WriteError& e) {
    EXPECT_EQ(std::string(e.what()),
              blocked + ": cannot write: Is a directory");
  }
  EXPECT_TRUE(std::filesystem::is_directory(blocked));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);  // no temporary file left behind

  try {
    write_file_atomically(dir.path() + "/missing/c.jpg", bytes("x"));
    ADD_FAILURE();
  } catch (const WriteError& e) {
    EXPECT_EQ(std::string(e.what()), dir.path() +
                                         "/missing/c.jpg: cannot write: No "
                                         "such file or directory");
  }
}

size_t files_in(const std::string& folder) {
  return std::distance(std::filesystem::directory_iterator(folder),
                       std::filesystem::directory_iterator());
}

// What writing `size` bytes to `path` with `write` throws; empty when it
// does not.
std::string failed_write(
    const std::string& path, size_t size,
    decltype(&write_file_atomically) write = write_file_atomically) {
  try {
    write(path, std::vector<unsigned char>(size, 'n'));
  } catch (const WriteError& e) {
    return e.what();
  }
  return "";
}

// failed_write() under a file size limit of 1000 bytes, which cuts a write
// short as a full disk does, without root.
std::string failed_write_cut_short(
    const std::string& path, size_t size,
    decltype(&write_file_atomically) write = write_file_atomically) {
  rlimit saved;
  EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 1000;
  void (*saved_handler)(int) = ::signal(SIGXFSZ, SIG_IGN);
  EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string message = failed_write(path, size, write);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, saved_handler);
  return message;
}

TEST(FileWriter, FullDiskKeepsTheEarlierFileAndLeavesNoTemporary) {
  testing::TempDir dir;
  testing::SmallFileSystem disk(dir.path(), 64 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a file system here";
  const std::string path = dir.path() + "/p.jpg";
  write_file_atomically(path, bytes("old"));
  disk.fill();
  EXPECT_EQ(failed_write(path, 8192),
            path + ": cannot write: No space left on device");
  EXPECT_EQ(testing::read_file(path), "old");
  EXPECT_EQ(files_in(dir.path()), 2u);  // p.jpg and the filler
}

TEST(FileWriter, WriteCutShortKeepsTheEarlierFile) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/p.jpg";
  write_file_atomically(path, bytes("old"));
  EXPECT_EQ(failed_write_cut_short(path, 4000),
            path + ": cannot write: File too large");
  EXPECT_EQ(testing::read_file(path), "old");
  EXPECT_EQ(files_in(dir.path()), 1u);
}

// A file written whole replaces the earlier one; one cut short never gets
// the name, and nothing else is left in the folder.
TEST(FileWriter, WholeWriteReplacesOrLeavesNoPartOfIt) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/t.jpg";
  write_file_whole(path, bytes("old"));
  write_file_whole(path, bytes("new"));
  EXPECT_EQ(testing::read_file(path), "new");
  EXPECT_EQ(failed_write_cut_short(path, 4000, write_file_whole),
            path + ": cannot write: File too large");
  EXPECT_EQ(testing::read_file(path), "new");
  EXPECT_EQ(files_in(dir.path()), 1u);
  EXPECT_EQ(failed_write(dir.path() + "/missing/t.jpg", 10, write_file_whole),
            dir.path() +
                "/missing/t.jpg: cannot write: No such file or "
                "directory");
}

TEST(FileWriter, StepsOverTemporaryFilesLeftByAKilledRun) {
  // A process killed while writing leaves its temporary file; a later
  // process with the same pid meets those names again.
  testing::TempDir dir;
  constexpr int kLeftovers = 50;
  for (int n = 0; n < kLeftovers; ++n) {
    testing::write_file(dir.path() + "/.quillbox-" +
                            std::to_string(::getpid()) + "-" +
                            std::to_string(n) + ".tmp",
                        "left");
  }
  const std::string path = dir.path() + "/p.jpg";
  write_file_atomically(path, bytes("new"));
  EXPECT_EQ(testing::read_file(path), "new");
  EXPECT_EQ(files_in(dir.path()), kLeftovers + 1u);
}

}  // namespace
}  // namespace quillbox
