/*
 * Checks the memory figures against small file trees written through FakeSystem, whose root is
 * passed to the functions in place of the real one. Each test writes the meminfo and cgroup files
 * it needs, then compares available_memory(), and in several cases the default budget, with a
 * hand-computed number. The last test needs no files and runs the size parser over a table.
 */
#include "run/memory_limit.h"

#include <gtest/gtest.h>

#include "tests/fake_system.h"

namespace quillbox {
namespace {

using testing::FakeSystem;

constexpr int64_t kMiB = int64_t{1} << 20;

// Takes KiB, the unit of the file. MemTotal and MemFree hold other values, so reading the wrong
// key would show in the results.
void meminfo(const FakeSystem& system, int64_t available_kib) {
  system.write("proc/meminfo",
               "MemTotal:       32000000 kB\n"
               "MemFree:         1000000 kB\n"
               "MemAvailable:   " +
                   std::to_string(available_kib) + " kB\n");
}

// 8 * 1024 * 1024 KiB are 8192 MiB, and half of that is the budget. The cgroup reports a usage but
// "max" as its limit, so the usage must not matter.
TEST(MemoryLimit, MemAvailableWithoutCgroupLimit) {
  FakeSystem system;
  system.cgroup2("/user.slice");
  system.write("sys/fs/cgroup/user.slice/memory.max", "max\n");
  system.write("sys/fs/cgroup/user.slice/memory.current", "123456789\n");
  meminfo(system, 8 * 1024 * 1024);
  EXPECT_EQ(available_memory(system.root()), 8192 * kMiB);
  EXPECT_EQ(default_memory_budget(system.root()), 4096 * kMiB);
}

// Of the 300 MiB in use 100 are inactive file cache, so 200 count and 1024 - 200 = 824 MiB remain;
// the budget is half, 412.
TEST(MemoryLimit, CgroupVersion2LimitLessUsageNotCountingInactiveFiles) {
  FakeSystem system;
  system.cgroup2("/");
  system.write("sys/fs/cgroup/memory.max", std::to_string(1024 * kMiB));
  system.write("sys/fs/cgroup/memory.current", std::to_string(300 * kMiB));
  // The keys file and active_file stand beside the wanted one and must not be taken for it.
  system.write("sys/fs/cgroup/memory.stat",
               "anon 1000\nfile 200\ninactive_file " +
                   std::to_string(100 * kMiB) + "\nactive_file 5\n");
  meminfo(system, 8 * 1024 * 1024);
  EXPECT_EQ(available_memory(system.root()), 824 * kMiB);
  EXPECT_EQ(default_memory_budget(system.root()), 412 * kMiB);
  // MemAvailable is smaller still.
  meminfo(system, 100 * 1024);
  // 100 * 1024 KiB are 100 MiB, below the cgroup's 824, so the smaller figure now comes from
  // meminfo.
  EXPECT_EQ(available_memory(system.root()), 100 * kMiB);
}

// The process sits in /a/b, which sets no limit, yet its parent leaves 512 - 112 = 400 MiB.
// Neither folder has a memory.stat, so the whole usage counts.
TEST(MemoryLimit, AnAncestorsLimitBindsTheProcess) {
  FakeSystem system;
  system.cgroup2("/a/b");
  system.write("sys/fs/cgroup/a/b/memory.max", "max\n");
  system.write("sys/fs/cgroup/a/b/memory.current", "0\n");
  system.write("sys/fs/cgroup/a/memory.max", std::to_string(512 * kMiB));
  system.write("sys/fs/cgroup/a/memory.current", std::to_string(112 * kMiB));
  meminfo(system, 8 * 1024 * 1024);
  EXPECT_EQ(available_memory(system.root()), 400 * kMiB);
}

TEST(MemoryLimit, CgroupVersion1BesideAnEmptyVersion2Hierarchy) {
  // The hybrid layout: cgroup2 mounted without controllers, the memory
  // controller in its own v1 hierarchy.
  FakeSystem system;
  system.write("proc/self/mountinfo",
               "22 1 0:20 / / rw - ext4 /dev/root rw\n"
               "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup "
               "cgroup rw,memory\n"
               "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 "
               "cgroup2 rw\n");
  // Places the process in /jobs/7 of the v1 memory hierarchy and at the root of the v2 one.
  system.write("proc/self/cgroup", "4:memory:/jobs/7\n0::/\n");
  system.write("sys/fs/cgroup/unified/cgroup.procs", "1\n");
  // The v1 root's huge limit is a valid number, so it gives a headroom, but one far above
  // MemAvailable that never becomes the minimum.
  system.write("sys/fs/cgroup/memory/memory.limit_in_bytes",
               "9223372036854771712\n");
  system.write("sys/fs/cgroup/memory/memory.usage_in_bytes", "1000\n");
  system.write("sys/fs/cgroup/memory/jobs/7/memory.limit_in_bytes",
               std::to_string(2048 * kMiB) + "\n");
  system.write("sys/fs/cgroup/memory/jobs/7/memory.usage_in_bytes",
               std::to_string(1536 * kMiB) + "\n");
  // In v1 the key is total_inactive_file. Its 256 MiB come off the usage: 2048 - (1536 - 256) =
  // 768 MiB.
  system.write(
      "sys/fs/cgroup/memory/jobs/7/memory.stat",
      "cache 10\ntotal_inactive_file " + std::to_string(256 * kMiB) + "\n");
  meminfo(system, 8 * 1024 * 1024);
  EXPECT_EQ(available_memory(system.root()), 768 * kMiB);
}

// A usage of 5000 against a limit of 1000 must give 0, not -4000. The budget, half of 0, is then
// raised to its minimum of 1 byte.
TEST(MemoryLimit, UsageAboveTheLimitLeavesNothing) {
  FakeSystem system;
  system.cgroup2("/");
  system.write("sys/fs/cgroup/memory.max", "1000\n");
  system.write("sys/fs/cgroup/memory.current", "5000\n");
  meminfo(system, 8 * 1024 * 1024);
  EXPECT_EQ(available_memory(system.root()), 0);
  EXPECT_EQ(default_memory_budget(system.root()), 1);
}

// No file is written, so the available memory is nullopt rather than 0, and the budget is half of
// the 2 GiB fallback.
TEST(MemoryLimit, NothingReadableGivesTheFallback) {
  FakeSystem system;
  EXPECT_EQ(available_memory(system.root()), std::nullopt);
  EXPECT_EQ(default_memory_budget(system.root()), 1024 * kMiB);
}

// The accepted cases reach up to the largest int64_t. Among the refused ones, "12MB" and "1T" end
// in a letter that is no unit and fail as non-digits, while "1.5G" and "1 G" lose their suffix
// first and then fail on the point and the space.
TEST(MemoryLimit, ParsesSizes) {
  struct Case {
    const char* text;
    std::optional<int64_t> bytes;
  } const kCases[] = {
      {"1", 1},
      {"1500M", 1500 * kMiB},
      {"1500m", 1500 * kMiB},
      {"64K", 64 * 1024},
      {"2G", 2048 * kMiB},
      {"9223372036854775807", INT64_MAX},
      {"8589934592G", std::nullopt},  // 2^63 bytes
      {"99999999999999999999", std::nullopt},
      {"0", std::nullopt},
      {"0M", std::nullopt},
      {"", std::nullopt},
      {"M", std::nullopt},
      {"-1", std::nullopt},
      {"1.5G", std::nullopt},
      {"12MB", std::nullopt},
      {"1 G", std::nullopt},
      {"1T", std::nullopt},
  };
  for (const Case& c : kCases) {
    // Prints the text on failure, since the cases share one line and could not be told apart
    // otherwise.
    EXPECT_EQ(parse_memory_size(c.text), c.bytes) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace quillbox
