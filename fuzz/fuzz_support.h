// What the fuzz targets share: a failed expectation as a crash the fuzzer
// reports, a scratch folder, and writing an input to a file.
#ifndef QUILLBOX_FUZZ_FUZZ_SUPPORT_H_
#define QUILLBOX_FUZZ_FUZZ_SUPPORT_H_

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace quillbox::fuzz {

// Stops the fuzzer on a broken expectation, as a crash it keeps the input
// of.
inline void check(bool condition) {
  if (!condition) __builtin_trap();
}

// A fresh folder named `name`-XXXXXX, in memory where /dev/shm exists.
inline std::string scratch_folder(const std::string& name) {
  std::string pattern =
      (std::filesystem::is_directory("/dev/shm") ? "/dev/shm/" : "/tmp/") +
      name + "-XXXXXX";
  check(::mkdtemp(pattern.data()) != nullptr);
  return pattern;
}

// `path` made to hold exactly the `size` bytes at `data`.
inline void write_input(const std::string& path, const uint8_t* data,
                        size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  check(fd >= 0);
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    check(put > 0);
    data += put;
    size -= static_cast<size_t>(put);
  }
  check(::close(fd) == 0);
}

}  // namespace quillbox::fuzz

#endif  // QUILLBOX_FUZZ_FUZZ_SUPPORT_H_
