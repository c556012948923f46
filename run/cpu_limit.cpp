/*
 * The default thread count is the smaller of two limits: the CPUs in the affinity mask and the
 * tightest quota among the control-group folders. Each folder is read on its own, in the v2 or the
 * v1 format, and one without a usable quota simply does not take part. If none has one, the
 * affinity count stands alone.
 */
#include "run/cpu_limit.h"

#include <sched.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <thread>

#include "run/cgroup.h"

namespace quillbox {
namespace {

// ceil(quota / period) for a quota that is set; nullopt otherwise.
std::optional<int> quota_cpus(std::optional<long long> quota,
                              std::optional<long long> period) {
  if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
  // Adding the period less one rounds up: 150000 over 100000 gives 249999 / 100000 = 2.
  const long long cpus = (*quota + *period - 1) / *period;
  // The cap keeps a huge quota within the range of int.
  return static_cast<int>(std::min<long long>(cpus, 1 << 20));
}

std::optional<int> folder_quota_cpus(const std::string& folder) {
  // When cpu.max can be read it settles the answer, and the v1 files are not tried.
  if (const std::optional<std::string> max =
          read_first_line(folder + "/cpu.max")) {
    std::istringstream fields(*max);
    std::string quota, period;
    fields >> quota >> period;
    // The word "max" does not parse as a number, so it comes out as no quota.
    return quota_cpus(parse_whole_number(quota), parse_whole_number(period));
  }
  const std::optional<std::string> quota =
      read_first_line(folder + "/cpu.cfs_quota_us");
  const std::optional<std::string> period =
      read_first_line(folder + "/cpu.cfs_period_us");
  if (!quota || !period) return std::nullopt;
  return quota_cpus(parse_whole_number(*quota), parse_whole_number(*period));
}

}  // namespace

int affinity_cpus() {
  cpu_set_t set;
  int cpus = 0;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    cpus = CPU_COUNT(&set);
  } else {
    cpus = static_cast<int>(std::thread::hardware_concurrency());
  }
  return std::max(cpus, 1);
}

std::optional<int> cpu_quota_cpus(std::string_view root) {
  std::optional<int> least;
  // All folders are compared, because an ancestor may allow less than the process's own group.
  for (const std::string& folder : cgroup_folders(root, "cpu")) {
    const std::optional<int> cpus = folder_quota_cpus(folder);
    if (cpus && (!least || *cpus < *least)) least = cpus;
  }
  return least;
}

int default_jobs(std::string_view root) {
  int jobs = affinity_cpus();
  if (const std::optional<int> quota = cpu_quota_cpus(root)) {
    jobs = std::min(jobs, *quota);
  }
  return std::max(jobs, 1);
}

}  // namespace quillbox
