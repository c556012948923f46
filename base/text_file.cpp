/*
 * Reads a file block by block into one string, in binary mode so the bytes stay unchanged.
 */
#include "base/text_file.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "base/error.h"

namespace quillbox {

std::string read_text_file(const std::string& path, const std::string& what) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
      std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) throw FileSystemError("read " + what, path, errno);
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
    text.append(buffer, got);
    // A short count means either end of file or a failure, which ferror tells apart below.
    if (got < sizeof buffer) break;
  }
  if (std::ferror(file.get()))
    throw FileSystemError("read " + what, path, errno);
  return text;
}

}  // namespace quillbox
