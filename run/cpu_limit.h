// How many threads a run can keep busy: the CPUs this process may run on,
// less what a CPU quota of its control group takes away.
#ifndef QUILLBOX_RUN_CPU_LIMIT_H_
#define QUILLBOX_RUN_CPU_LIMIT_H_

#include <optional>
#include <string_view>

namespace quillbox {

// The CPUs of the process's affinity mask; the machine's count when the
// mask cannot be read (wider than cpu_set_t); at least 1.
int affinity_cpus();

// The CPU time per period that the process's control groups allow, in
// whole CPUs rounded up: the smallest quota of its cgroup and their
// ancestors, from cgroup v2 cpu.max ("QUOTA PERIOD", or "max") and v1
// cpu.cfs_quota_us / cpu.cfs_period_us (-1 for none). nullopt when no
// quota is set. Files are read under `root` (see run/cgroup.h).
std::optional<int> cpu_quota_cpus(std::string_view root);

// affinity_cpus() capped by cpu_quota_cpus(root), at least 1: the -j a
// run takes when none is given.
int default_jobs(std::string_view root = "");

}  // namespace quillbox

#endif  // QUILLBOX_RUN_CPU_LIMIT_H_
