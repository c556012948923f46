// Writes the manual page and the bash completion made from the option
// table: make_manual MANUAL_PAGE COMPLETION. Run at build time.
#include <cstdio>
#include <string>

#include "options/manual.h"

namespace {

bool write_file(const char* path, const std::string& text) {
  std::FILE* file = std::fopen(path, "w");
  if (file == nullptr) {
    std::perror(path);
    return false;
  }
  const bool written =
      std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !written) {
    std::perror(path);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_manual MANUAL_PAGE COMPLETION\n");
    return 2;
  }
  const bool ok =
      write_file(argv[1], quillbox::manual_page(QUILLBOX_VERSION)) &&
      write_file(argv[2], quillbox::bash_completion());
  return ok ? 0 : 1;
}
