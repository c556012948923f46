/*
 * Exercises the output folder's lock through its visible effects: who is refused, what the refusal
 * says and when the record file disappears. Runs are played by several LabelLock objects in one
 * process, which works because the locks belong to each open file description and not to the
 * process. The killed run needs a real child process, since its destructor must not run.
 */
#include "run/label_lock.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "tests/test_dataset.h"

namespace quillbox {
namespace {

class LabelLockTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory(folder_); }

  // Declared first because the two paths below are built from it.
  testing::TempDir dir_;
  const std::string folder_ = dir_.path() + "/label";
  const std::string record_ = dir_.path() + "/.label.quillbox-lock";
};

TEST_F(LabelLockTest, TheRecordIsBesideTheFolder) {
  EXPECT_EQ(LabelLock::record_path("voc/label"), "voc/.label.quillbox-lock");
  EXPECT_EQ(LabelLock::record_path("voc/label/"), "voc/.label.quillbox-lock");
  // Without a slash the parent is empty, so the record's path is relative to the working directory
  // like the folder's.
  EXPECT_EQ(LabelLock::record_path("label"), ".label.quillbox-lock");
  EXPECT_EQ(LabelLock::record_path("/label"), "/.label.quillbox-lock");
}

TEST_F(LabelLockTest, RunsWithTheSameKeyShareItAndTheLastRemovesTheRecord) {
  // Tries to enter with a foreign key and returns at once either way: a refused attempt leaves the
  // record untouched, and a successful one leaves again on return.
  const auto refusal = [&](const std::string& options) {
    try {
      const LabelLock other(folder_, LockOwner{"other", "--html voc"});
      return std::string("taken");
    } catch (const LabelLockError& e) {
      EXPECT_EQ(std::string(e.what()),
                folder_ + ": in use by quillbox process " +
                    std::to_string(::getpid()) +
                    ", whose options differ: " + options);
      return options;
    }
  };
  std::optional<LabelLock> first(std::in_place, folder_,
                                 LockOwner{"key", "--shard 1/2 voc"});
  EXPECT_TRUE(std::filesystem::exists(record_));
  // Both members carry the same process id, so only their differing options tell the destructor
  // which line of the record to take out.
  std::optional<LabelLock> second(std::in_place, folder_,
                                  LockOwner{"key", "--shard 2/2 -j 4 voc"});
  // The earliest run inside is named.
  EXPECT_EQ(refusal("--shard 1/2 voc"), "--shard 1/2 voc");
  first.reset();
  EXPECT_EQ(refusal("--shard 2/2 -j 4 voc"), "--shard 2/2 -j 4 voc");
  EXPECT_TRUE(std::filesystem::exists(record_));
  second.reset();
  EXPECT_FALSE(std::filesystem::exists(record_));
  // Nothing inside the folder, ever.
  EXPECT_TRUE(std::filesystem::is_empty(folder_));
  EXPECT_EQ(refusal(""), "taken");
}

TEST_F(LabelLockTest, AKilledRunBlocksNoOne) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // Forked before any lock is taken: a description opened earlier would be shared with the parent
  // and keep its lock after the child's death.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const LabelLock lock(folder_, LockOwner{"killed", "--colors auto voc"});
    const char byte = 1;
    (void)!::write(ready[1], &byte, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  // Waits until the child holds the lock. With the parent's write end closed, a child that dies
  // early gives a read of 0 instead of a hang.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  try {
    const LabelLock refused(folder_, LockOwner{"mine", "voc"});
    ADD_FAILURE() << "taken while the other run holds it";
  } catch (const LabelLockError& e) {
    EXPECT_EQ(std::string(e.what()),
              folder_ + ": in use by quillbox process " +
                  std::to_string(child) +
                  ", whose options differ: --colors auto voc");
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Its record stays, and is stale.
  EXPECT_TRUE(std::filesystem::exists(record_));
  { const LabelLock mine(folder_, LockOwner{"mine", "voc"}); }
  // The new run could take the member lock alone, so it ignored the dead run's key, wrote its own
  // record and removed it on leaving.
  EXPECT_FALSE(std::filesystem::exists(record_));
}

}  // namespace
}  // namespace quillbox
