// The console line of one entry, as the run prints it and features show it.
#ifndef QUILLBOX_FEATURE_ENTRY_LINE_H_
#define QUILLBOX_FEATURE_ENTRY_LINE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace quillbox {

// "{position}/{num} {name:20} {message}": the name padded to 20 bytes.
std::string entry_line(size_t position, size_t num, std::string_view name,
                       std::string_view message);

}  // namespace quillbox

#endif  // QUILLBOX_FEATURE_ENTRY_LINE_H_
