// Writing JSON text piece by piece into a string: values, and strings
// escaped for any bytes.
#ifndef QUILLBOX_REPORT_JSON_TEXT_H_
#define QUILLBOX_REPORT_JSON_TEXT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillbox {

// Appends `bytes` to `out` as a JSON string, quotes included. Well-formed
// UTF-8 is kept as it is; '"', '\\' and the control characters below
// U+0020 are escaped; every byte that is not part of a well-formed UTF-8
// sequence (a name in another encoding, a cut sequence, an encoded
// surrogate, an overlong form) becomes the lone surrogate \udc80 to
// \udcff of its value, as Python's "surrogateescape" does, so that the
// bytes can be recovered (bytes = text.encode("utf-8",
// "surrogateescape")).
void append_json_string(std::string& out, std::string_view bytes);

// Appends one JSON value to `out`, commas placed for the caller; an
// object's members each begin with member(). Not checked: the caller
// nests correctly.
class JsonText {
 public:
  explicit JsonText(std::string& out) : out_(out) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // The name of the next member of the object open now.
  void member(std::string_view name);

  void value(std::string_view text);
  void value(const char* text) { value(std::string_view(text)); }
  void value(int64_t number);
  void value(uint64_t number);
  void value(int number) { value(int64_t{number}); }
  void value(bool flag);
  void null();
  template <typename T>
  void value(const std::optional<T>& maybe) {
    if (maybe) {
      value(*maybe);
    } else {
      null();
    }
  }

 private:
  void before_value();
  void open(char bracket);
  void close(char bracket);

  std::string& out_;
  bool first_ = true;          // nothing in the innermost container yet
  bool after_member_ = false;  // a member name was written, its value not
};

}  // namespace quillbox

#endif  // QUILLBOX_REPORT_JSON_TEXT_H_
