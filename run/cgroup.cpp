/*
 * Two kernel tables are joined to find a process's control-group folders: mountinfo says where a
 * hierarchy is mounted and which part of it shows, and /proc/self/cgroup says where the process
 * sits in it. The two are combined into a folder, which is then walked up to the mount point, once
 * for v2 and once for v1. The small readers below turn the files in such folders into lines and
 * numbers, answering nullopt rather than throwing when there is nothing usable.
 */
#include "run/cgroup.h"

#include <sys/stat.h>

#include <charconv>
#include <fstream>
#include <sstream>

namespace quillbox {
namespace {

bool is_folder(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Empty pieces are kept, so the result has at least one element: "a,,b" gives three pieces and an
// empty text gives one empty piece.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      pieces.emplace_back(text.substr(start));
      return pieces;
    }
    pieces.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
}

bool contains(const std::vector<std::string>& pieces, std::string_view piece) {
  for (const std::string& p : pieces) {
    if (p == piece) return true;
  }
  return false;
}

// mountinfo writes a space, tab, newline or backslash in a path as \ooo.
std::string unescape_octal(std::string_view text) {
  std::string plain;
  for (size_t k = 0; k < text.size(); ++k) {
    // An escape needs three characters after the backslash; a shorter or non-octal one is copied
    // as it stands. In "a\040b" the backslash is at 1, the digits give 32, and the result is "a
    // b".
    if (text[k] == '\\' && k + 3 < text.size()) {
      const std::string_view digits = text.substr(k + 1, 3);
      int value = 0;
      if (std::from_chars(digits.data(), digits.data() + 3, value, 8).ptr ==
          digits.data() + 3) {
        plain += static_cast<char>(value);
        k += 3;
        continue;
      }
    }
    plain += text[k];
  }
  return plain;
}

struct Mount {
  std::string root;   // the folder of the hierarchy mounted there
  std::string point;  // where it is mounted
};

// The mount of the cgroup2 hierarchy (`controller` empty) or of the v1
// hierarchy that carries `controller`.
std::optional<Mount> find_mount(std::string_view root,
                                std::string_view controller) {
  std::ifstream in(std::string(root) + "/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> fields = split(line, ' ');
    // Fields 3 and 4 are the root and the mount point. A varying number of optional fields starts
    // at 6 and ends with a lone "-", after which come the type, the source and the super options,
    // so the later fields can only be located from the dash.
    size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    // Skips a line that has no dash or fewer than three fields after it, which keeps the indexing
    // below in range.
    if (dash + 3 >= fields.size()) continue;
    const std::string& type = fields[dash + 1];
    const bool wanted =
        controller.empty()
            ? type == "cgroup2"
            : type == "cgroup" &&
                  contains(split(fields[dash + 3], ','), controller);
    if (wanted)
      return Mount{unescape_octal(fields[3]), unescape_octal(fields[4])};
  }
  return std::nullopt;
}

// The process's path in the cgroup2 hierarchy (`controller` empty) or in
// the v1 hierarchy that carries `controller`.
std::optional<std::string> cgroup_path(std::string_view root,
                                       std::string_view controller) {
  std::ifstream in(std::string(root) + "/proc/self/cgroup");
  std::string line;
  while (std::getline(in, line)) {
    // Only the first two colons separate fields; the path after them may contain colons of its
    // own.
    const size_t first = line.find(':');
    const size_t second =
        first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string hierarchy = line.substr(0, first);
    const std::string controllers = line.substr(first + 1, second - first - 1);
    // The v2 line has the form "0::/path". A v1 line such as "3:cpu,cpuacct:/path" lists its
    // controllers, which are compared whole, so "cpu" does not match "cpuacct" alone.
    const bool wanted = controller.empty()
                            ? hierarchy == "0" && controllers.empty()
                            : contains(split(controllers, ','), controller);
    if (wanted) return line.substr(second + 1);
  }
  return std::nullopt;
}

// Appends the folders from the deepest to the mount point, or nothing when the mount or the path
// is not found.
void add_folders(std::string_view root, std::string_view controller,
                 std::vector<std::string>& folders) {
  const std::optional<Mount> mount = find_mount(root, controller);
  const std::optional<std::string> path = cgroup_path(root, controller);
  if (!mount || !path) return;
  // The path is relative to the hierarchy's root; the mount may show only
  // a part of the hierarchy (a container's own cgroup).
  std::string relative;
  // With the mount root "/docker/f00d", the path "/docker/f00d/job" becomes "/job". The check for
  // a slash keeps "/docker/f00dx" from matching, and a path outside the mounted part leaves
  // `relative` empty, which means the mount point itself.
  if (mount->root == "/") {
    relative = *path;
  } else if (path->rfind(mount->root, 0) == 0 &&
             (path->size() == mount->root.size() ||
              (*path)[mount->root.size()] == '/')) {
    relative = path->substr(mount->root.size());
  }
  const std::string top = std::string(root) + mount->point;
  std::string folder = top + relative;
  while (folder.size() > top.size() && folder.back() == '/') folder.pop_back();
  if (!is_folder(folder)) folder = top;
  // Cuts one path component per round: for "/a/b" below the mount it adds "/a/b", then "/a". The
  // mount point is added after the loop, so it is included even when the loop does not run.
  while (folder.size() > top.size()) {
    folders.push_back(folder);
    folder.erase(folder.rfind('/'));
  }
  folders.push_back(top);
}

}  // namespace

std::vector<std::string> cgroup_folders(std::string_view root,
                                        std::string_view controller) {
  std::vector<std::string> folders;
  // The empty controller selects the v2 hierarchy in both lookups.
  add_folders(root, "", folders);
  add_folders(root, controller, folders);
  return folders;
}

std::optional<std::string> read_first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  // An empty file yields nullopt, but a file that starts with a line break yields an empty line.
  if (!std::getline(in, line)) return std::nullopt;
  return line;
}

std::optional<long long> parse_whole_number(std::string_view text) {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, error] = std::from_chars(text.data(), end, value);
  // Rejects overflow, an empty text and anything left over, so "max" and "12kB" both give nullopt.
  if (error != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

std::optional<long long> read_keyed_number(const std::string& path,
                                           std::string_view key) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name, value;
    // Extraction skips runs of blanks and ignores a third field such as "kB"; lines with fewer
    // than two fields are passed over.
    if (!(fields >> name >> value)) continue;
    if (!name.empty() && name.back() == ':') name.pop_back();
    // The first line with the key decides, even when its value is not a number.
    if (name == key) return parse_whole_number(value);
  }
  return std::nullopt;
}

}  // namespace quillbox
