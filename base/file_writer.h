// Putting a file in place on disk so that no failure or signal leaves
// part of it under its name.
#ifndef QUILLBOX_BASE_FILE_WRITER_H_
#define QUILLBOX_BASE_FILE_WRITER_H_

#include <span>
#include <string>

namespace quillbox {

// Writes `bytes` to `path` through a temporary file beside it, then
// renames it into place: an existing file of that name is replaced whole
// or, when anything fails, left as it was, and the temporary file is
// removed; it is also removed when the process is interrupted while the
// command's handlers are installed (base/pending_file.h). The temporary name
// never ends in ".jpg".
// Throws WriteError naming `path`.
void write_file_atomically(const std::string& path,
                           std::span<const unsigned char> bytes);

// Writes `bytes` to `path` so that nothing, not even SIGKILL, leaves part
// of them there: into an unnamed file in its folder, which then gets the
// name, an existing file of that name removed just before (so a process
// ended between the two leaves no file). For a file whose old contents
// need not outlive a failure; cheaper than write_file_atomically by a name
// made and a rename. Where the file system has no unnamed files, or there
// is no /proc to name one by, it is write_file_atomically.
// Throws WriteError naming `path`.
void write_file_whole(const std::string& path,
                      std::span<const unsigned char> bytes);

}  // namespace quillbox

#endif  // QUILLBOX_BASE_FILE_WRITER_H_
