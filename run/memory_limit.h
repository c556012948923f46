// How much memory a run may take: the budget its pictures in flight are
// held to (run/memory_budget.h), and how a size is written on the
// command line.
#ifndef QUILLBOX_RUN_MEMORY_LIMIT_H_
#define QUILLBOX_RUN_MEMORY_LIMIT_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillbox {

// The memory the process can still take without swapping or being killed,
// in bytes: the smaller of /proc/meminfo's MemAvailable and, for each of
// its control groups and their ancestors, the limit (v2 memory.max, v1
// memory.limit_in_bytes) less the usage (memory.current,
// memory.usage_in_bytes) that is not reclaimable page cache (the
// inactive_file of memory.stat). nullopt when neither can be read. Files
// are read under `root` (see run/cgroup.h).
std::optional<int64_t> available_memory(std::string_view root);

// Half of available_memory(root): the other half is left to the rest of
// the machine and to what a budget does not count. 1 GiB when nothing can
// be read; at least 1 byte.
int64_t default_memory_budget(std::string_view root = "");

// A size as written on the command line: decimal digits, optionally
// followed by K, M or G (or k, m, g) for KiB, MiB or GiB. nullopt for
// anything else, for 0, and for sizes past int64_t.
std::optional<int64_t> parse_memory_size(std::string_view text);

}  // namespace quillbox

#endif  // QUILLBOX_RUN_MEMORY_LIMIT_H_
