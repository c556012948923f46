/*
 * Wraps the system's directory calls and turns their errno into FileSystemError. Both listing
 * functions open the folder themselves and share one read loop; they differ only in how a failed
 * open is treated.
 */
#include "base/folder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string_view>

#include "base/error.h"

namespace quillbox {
namespace {

using Folder = std::unique_ptr<DIR, int (*)(DIR*)>;

std::vector<std::string> read_folder(DIR* dir, const std::string& folder) {
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on failure, and leaves errno alone at the end, so
    // the zero set before each call tells the two apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) throw FileSystemError("list folder", folder, errno);
      return names;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
}

}  // namespace

std::vector<std::string> list_folder(const std::string& folder) {
  Folder dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) throw FileSystemError("list folder", folder, errno);
  return read_folder(dir.get(), folder);
}

std::optional<std::vector<std::string>> list_folder_if_present(
    const std::string& folder) {
  Folder dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw FileSystemError("list folder", folder, errno);
  }
  return read_folder(dir.get(), folder);
}

void ensure_folder(const std::string& folder) {
  struct stat info;
  // Whatever has the name passes, even a plain file; when stat fails, the creation below is tried.
  if (::stat(folder.c_str(), &info) == 0) return;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw FileSystemError("create folder", folder, error.value());
}

size_t longest_file_name(const std::string& folder) {
  const long most = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  // pathconf gives -1 both on an error and for no fixed limit.
  return most > 0 ? static_cast<size_t>(most) : 255;
}

}  // namespace quillbox
