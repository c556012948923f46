#include "run/mark_images.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "base/error.h"
#include "run/entry.h"
#include "run/parallel_pass.h"
#include "run/run_settings.h"

namespace quillbox {
namespace {

// Creates `folder` and its missing parents unless something of that name
// already exists.
void ensure_folder(const std::string& folder) {
  struct stat info;
  if (::stat(folder.c_str(), &info) == 0) return;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw FileSystemError("create folder", folder, error.value());
}

// The entry names of `folder` in the order the system lists them, without
// "." and "..".
std::vector<std::string> list_folder(const std::string& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()),
                                          ::closedir);
  if (!dir) throw FileSystemError("list folder", folder, errno);
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) throw FileSystemError("list folder", folder, errno);
      return names;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
}

}  // namespace

int64_t mark_images(const std::vector<std::string>& argv, Console& console,
                    const RunOptions& options) {
  RunRecord* const record = options.record;
  const RunSettings settings = make_run_settings(argv);
  if (record) record->settings = settings;
  ensure_folder(settings.label_out_dir);
  const std::vector<std::string> names = list_folder(settings.jpg_in_dir);

  int64_t total_draw_file = 0;
  if (record) {
    record->names = names;
    record->total_draw_file = total_draw_file;
    record->style_reached = true;
  }
  // A record is filled as entries are decided, so they must be decided in
  // order on this thread.
  const int jobs = record ? 1 : options.jobs;
  run_pass(
      names.size(), jobs,
      [&](size_t i) {
        return mark_entry(settings, names, i, record,
                          options.decode_every_picture);
      },
      [&](const EntryResult& result) {
        commit_entry(result, console, total_draw_file, record);
        if (record) record->total_draw_file = total_draw_file;
      });
  console.write_line("");
  console.write_line("total draw files: " + std::to_string(total_draw_file));
  console.write_line("");
  return total_draw_file;
}

}  // namespace quillbox
