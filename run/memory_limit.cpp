/*
 * Derives a default byte budget from what the system reports and parses sizes given as text.
 * available_memory() starts from MemAvailable and lowers it to the smallest headroom among the
 * cgroup folders; default_memory_budget() halves the result. A source that cannot be read is
 * skipped, not taken as zero.
 */
#include "run/memory_limit.h"

#include <algorithm>
#include <limits>
#include <string>

#include "run/cgroup.h"

namespace quillbox {
namespace {

constexpr int64_t kGiB = int64_t{1} << 30;

std::optional<long long> read_number(const std::string& path) {
  const std::optional<std::string> line = read_first_line(path);
  if (!line) return std::nullopt;
  return parse_whole_number(*line);
}

// What the cgroup at `folder` still allows, or nullopt when it sets no
// memory limit. "max" (v2) and v1's near-2^63 "unlimited" both count as
// none, the latter by being larger than any machine.
std::optional<int64_t> folder_headroom(const std::string& folder) {
  std::optional<long long> limit, usage, inactive;
  // Tests that the line can be read, not that it is a number, so "max" still selects the v2 names
  // and then yields no limit.
  if (read_first_line(folder + "/memory.max")) {
    limit = read_number(folder + "/memory.max");
    usage = read_number(folder + "/memory.current");
    inactive = read_keyed_number(folder + "/memory.stat", "inactive_file");
  } else {
    limit = read_number(folder + "/memory.limit_in_bytes");
    usage = read_number(folder + "/memory.usage_in_bytes");
    inactive =
        read_keyed_number(folder + "/memory.stat", "total_inactive_file");
  }
  if (!limit || !usage) return std::nullopt;
  // A missing inactive figure counts as 0, which makes the headroom smaller, not larger. The clamp
  // covers an inactive figure above the usage.
  const long long used = std::max(0LL, *usage - inactive.value_or(0));
  return std::max<int64_t>(0, *limit - std::min(used, *limit));
}

}  // namespace

std::optional<int64_t> available_memory(std::string_view root) {
  std::optional<int64_t> available;
  if (const std::optional<long long> kib = read_keyed_number(
          std::string(root) + "/proc/meminfo", "MemAvailable")) {
    // The bound keeps the multiplication by 1024 from overflowing; a value outside it is treated
    // as unread.
    if (*kib >= 0 && *kib < std::numeric_limits<int64_t>::max() / 1024) {
      available = *kib * 1024;
    }
  }
  for (const std::string& folder : cgroup_folders(root, "memory")) {
    const std::optional<int64_t> headroom = folder_headroom(folder);
    // Without a MemAvailable figure the first headroom found is taken as it is.
    if (headroom && (!available || *headroom < *available)) {
      available = headroom;
    }
  }
  return available;
}

int64_t default_memory_budget(std::string_view root) {
  // The fallback of 2 GiB is halved as well, giving 1 GiB. An available 0 or 1 byte halves to 0
  // and is raised to 1.
  return std::max<int64_t>(1, available_memory(root).value_or(2 * kGiB) / 2);
}

std::optional<int64_t> parse_memory_size(std::string_view text) {
  int64_t unit = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'K':
      case 'k':
        unit = int64_t{1} << 10;
        break;
      case 'M':
      case 'm':
        unit = int64_t{1} << 20;
        break;
      case 'G':
      case 'g':
        unit = int64_t{1} << 30;
        break;
      default:
        break;
    }
    // A unit of 1 means that no suffix was recognized, so the last character stays for the digit
    // check below.
    if (unit != 1) text.remove_suffix(1);
  }
  // Catches both an empty text and a lone suffix such as "M".
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Checked before multiplying, because signed overflow is undefined. After 922337203685477580 a
    // final 7 still passes and gives the largest int64_t, while an 8 is refused.
    if (value > (std::numeric_limits<int64_t>::max() - (c - '0')) / 10) {
      return std::nullopt;
    }
    value = value * 10 + (c - '0');
  }
  // For G the quotient is 8589934591, the largest count of GiB that fits.
  if (value == 0 || value > std::numeric_limits<int64_t>::max() / unit) {
    return std::nullopt;
  }
  return value * unit;
}

}  // namespace quillbox
