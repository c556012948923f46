// Reading a small file named on the command line (an image set, a colour
// table) whole.
#ifndef QUILLBOX_BASE_TEXT_FILE_H_
#define QUILLBOX_BASE_TEXT_FILE_H_

#include <string>

namespace quillbox {

// The bytes of the file at `path`.
// Throws FileSystemError "<path>: cannot read <what>: <strerror>" when it
// cannot be opened or read (a folder, say).
std::string read_text_file(const std::string& path, const std::string& what);

}  // namespace quillbox

#endif  // QUILLBOX_BASE_TEXT_FILE_H_
