// A stand-in for the parts of /proc and /sys/fs/cgroup that the resource
// probes read (run/cgroup.h), built in a temporary folder.
#ifndef QUILLBOX_TESTS_FAKE_SYSTEM_H_
#define QUILLBOX_TESTS_FAKE_SYSTEM_H_

#include <filesystem>
#include <string>

#include "tests/test_dataset.h"

namespace quillbox::testing {

class FakeSystem {
 public:
  const std::string& root() const { return dir_.path(); }
  // root/path with `text`, its folders made first.
  void write(const std::string& path, const std::string& text) const {
    const std::filesystem::path file = root() + "/" + path;
    std::filesystem::create_directories(file.parent_path());
    write_file(file.string(), text);
  }
  // The mount table and cgroup membership of a process in the cgroup2
  // hierarchy at `path`, mounted whole on /sys/fs/cgroup.
  void cgroup2(const std::string& path) const {
    write("proc/self/mountinfo",
          "22 1 0:20 / / rw - ext4 /dev/root rw\n"
          "35 22 0:30 / /sys/fs/cgroup rw,nosuid shared:9 - cgroup2 cgroup2 "
          "rw\n");
    write("proc/self/cgroup", "0::" + path + "\n");
    std::filesystem::create_directories(root() + "/sys/fs/cgroup" + path);
  }

 private:
  TempDir dir_;
};

}  // namespace quillbox::testing

#endif  // QUILLBOX_TESTS_FAKE_SYSTEM_H_
