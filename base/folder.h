// Listing and making the folders of a dataset.
#ifndef QUILLBOX_BASE_FOLDER_H_
#define QUILLBOX_BASE_FOLDER_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quillbox {

// The entry names of `folder` in the order the system lists them, without
// "." and "..".
// Throws FileSystemError ("list folder") when it cannot be opened or read.
std::vector<std::string> list_folder(const std::string& folder);

// The same, or nullopt when there is no such folder (nothing of that name,
// or a file in its path that is not a folder).
// Throws FileSystemError when it is there but cannot be listed.
std::optional<std::vector<std::string>> list_folder_if_present(
    const std::string& folder);

// Creates `folder` and its missing parents unless something of that name
// already exists.
// Throws FileSystemError ("create folder").
void ensure_folder(const std::string& folder);

// The longest name of a file that the file system of `folder` takes, in
// bytes; 255 where it does not say.
size_t longest_file_name(const std::string& folder);

}  // namespace quillbox

#endif  // QUILLBOX_BASE_FOLDER_H_
