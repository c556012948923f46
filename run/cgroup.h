// The control-group folders that hold this process's resource limits, for
// both cgroup versions. Every path is read under `root`: "" for the
// running system, a copy of its /proc and /sys/fs/cgroup layout in tests.
#ifndef QUILLBOX_RUN_CGROUP_H_
#define QUILLBOX_RUN_CGROUP_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillbox {

// The folders of the process's cgroup for `controller` ("memory", "cpu"),
// from its own up to the root of the hierarchy as mounted, found through
// /proc/self/cgroup and /proc/self/mountinfo: the cgroup v2 folders first
// (with `controller` ignored, as every v2 controller shares one tree),
// then those of the v1 hierarchy that carries `controller`. A limit of an
// ancestor binds the process too. Empty when neither is mounted; a folder
// that does not exist (a cgroup path from outside a container's view) is
// replaced by the root of its mount.
std::vector<std::string> cgroup_folders(std::string_view root,
                                        std::string_view controller);

// The first line of the file at `path`, without its line break; nullopt
// when it cannot be read.
std::optional<std::string> read_first_line(const std::string& path);

// The value of `key` in a file of "key value" lines (memory.stat) or
// "Key: value kB" lines (/proc/meminfo), as a whole number; nullopt when
// the file or the key is missing or the value is not a number.
std::optional<long long> read_keyed_number(const std::string& path,
                                           std::string_view key);

// A whole decimal number, optionally negative, and nothing else.
std::optional<long long> parse_whole_number(std::string_view text);

}  // namespace quillbox

#endif  // QUILLBOX_RUN_CGROUP_H_
