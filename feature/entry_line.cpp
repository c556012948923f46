/*
 * Appends an entry's position, name and message to one string.
 */
#include "feature/entry_line.h"

namespace quillbox {

std::string entry_line(size_t position, size_t num, std::string_view name,
                       std::string_view message) {
  constexpr size_t kNameWidth = 20;
  std::string line = std::to_string(position) + "/" + std::to_string(num);
  line += ' ';
  line += name;
  // A longer name stays whole; without the test, 25 bytes would wrap the unsigned subtraction.
  if (name.size() < kNameWidth) line.append(kNameWidth - name.size(), ' ');
  line += ' ';
  line += message;
  return line;
}

}  // namespace quillbox
