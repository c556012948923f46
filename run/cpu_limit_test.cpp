/*
 * Each test lays out a small imitation of /proc and /sys/fs/cgroup and passes its root to the
 * quota functions, so the quota does not depend on the machine. The affinity mask is still the
 * real one, which is why the expected job counts are either 1 or whatever affinity_cpus() returns.
 */
#include "run/cpu_limit.h"

#include <gtest/gtest.h>

#include "tests/fake_system.h"

namespace quillbox {
namespace {

using testing::FakeSystem;

TEST(CpuLimit, QuotaOfCgroupVersion2RoundsUp) {
  struct Case {
    const char* cpu_max;
    std::optional<int> cpus;
  } const kCases[] = {
      {"150000 100000", 2},   {"100000 100000", 1},         {"50000 100000", 1},
      {"1600000 100000", 16}, {"max 100000", std::nullopt},
  };
  for (const Case& c : kCases) {
    // A new system for each case, so no quota file carries over from the one before.
    FakeSystem system;
    system.cgroup2("/");
    system.write("sys/fs/cgroup/cpu.max", std::string(c.cpu_max) + "\n");
    EXPECT_EQ(cpu_quota_cpus(system.root()), c.cpus) << c.cpu_max;
  }
}

TEST(CpuLimit, AnAncestorsQuotaBindsTheProcess) {
  FakeSystem system;
  system.cgroup2("/machine/job");
  system.write("sys/fs/cgroup/machine/job/cpu.max", "max 100000\n");
  system.write("sys/fs/cgroup/machine/cpu.max", "300000 100000\n");
  system.write("sys/fs/cgroup/cpu.max", "max 100000\n");
  // The "max" folders below and above set no limit, so the middle one decides: 300000 / 100000 =
  // 3.
  EXPECT_EQ(cpu_quota_cpus(system.root()), 3);
}

TEST(CpuLimit, QuotaOfCgroupVersion1InAContainersView) {
  // The container sees only its own cgroup, mounted as the hierarchy's
  // root; /proc/self/cgroup still names the host's path.
  FakeSystem system;
  // The optional field "master:17" moves the dash from position 6 to 7 in the cpu line. The mount
  // root equals the process's path, so the folder searched is the mount point itself.
  system.write("proc/self/mountinfo",
               "22 1 0:20 / / rw - overlay overlay rw\n"
               "40 30 0:35 /docker/f00d /sys/fs/cgroup/cpu,cpuacct ro,nosuid "
               "master:17 - cgroup cgroup rw,cpu,cpuacct\n"
               "41 30 0:36 /docker/f00d /sys/fs/cgroup/memory ro - cgroup "
               "cgroup rw,memory\n");
  system.write("proc/self/cgroup",
               "5:memory:/docker/f00d\n3:cpu,cpuacct:/docker/f00d\n");
  system.write("sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "250000\n");
  system.write("sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n");
  // 2.5 CPUs round up to 3.
  EXPECT_EQ(cpu_quota_cpus(system.root()), 3);

  // Rewriting the file takes effect at once, since every call reads the files anew; a quota of -1
  // counts as none.
  system.write("sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n");
  EXPECT_EQ(cpu_quota_cpus(system.root()), std::nullopt);
}

TEST(CpuLimit, NoQuotaWithoutCgroups) {
  FakeSystem system;
  // The process has a v2 path but no cgroup hierarchy is mounted, so there are no folders to
  // search.
  system.write("proc/self/mountinfo", "22 1 0:20 / / rw - ext4 /dev/root rw\n");
  system.write("proc/self/cgroup", "0::/\n");
  EXPECT_EQ(cpu_quota_cpus(system.root()), std::nullopt);
  EXPECT_EQ(default_jobs(system.root()), affinity_cpus());
}

TEST(CpuLimit, DefaultJobsIsTheAffinityMaskCappedByTheQuota) {
  FakeSystem system;
  system.cgroup2("/");
  // One CPU is the lowest cap, so the result is 1 on any machine.
  system.write("sys/fs/cgroup/cpu.max", "100000 100000\n");
  EXPECT_EQ(default_jobs(system.root()), 1);
  // A quota of 1000 CPUs, meant to exceed the mask so that the mask decides.
  system.write("sys/fs/cgroup/cpu.max", "100000000 100000\n");
  EXPECT_EQ(default_jobs(system.root()), affinity_cpus());
}

}  // namespace
}  // namespace quillbox
