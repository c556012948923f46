/*
 * Appends JSON directly to a caller's string. JsonText keeps two flags instead of a stack: first_
 * says whether the next element goes without a comma, after_member_ that a name is waiting for its
 * value. Values pass through before_value(), which settles both flags, and names and text go
 * through append_json_string.
 */
#include "report/json_text.h"

namespace quillbox {
namespace {

bool continuation(unsigned char c) { return (c & 0xc0) == 0x80; }

// The length of the well-formed UTF-8 sequence at the start of `s`, or 0.
size_t utf8_length(std::string_view s) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  // Reads the first byte without a size test, so `s` must not be empty.
  const unsigned char c = at(0);
  if (c < 0x80) return 1;
  // 0xc0 and 0xc1 are left out: they could only start overlong forms.
  if (c >= 0xc2 && c <= 0xdf) {
    return s.size() >= 2 && continuation(at(1)) ? 2 : 0;
  }
  if (c >= 0xe0 && c <= 0xef) {
    if (s.size() < 3 || !continuation(at(1)) || !continuation(at(2))) return 0;
    if (c == 0xe0 && at(1) < 0xa0) return 0;   // overlong
    if (c == 0xed && at(1) >= 0xa0) return 0;  // a surrogate
    return 3;
  }
  if (c >= 0xf0 && c <= 0xf4) {
    if (s.size() < 4 || !continuation(at(1)) || !continuation(at(2)) ||
        !continuation(at(3))) {
      return 0;
    }
    if (c == 0xf0 && at(1) < 0x90) return 0;   // overlong
    if (c == 0xf4 && at(1) >= 0x90) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

void append_json_string(std::string& out, std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  size_t k = 0;
  while (k < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[k]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++k;
    } else if (c < 0x20) {
      switch (c) {
        case '\n':
          out += "\\n";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\r':
          out += "\\r";
          break;
        default:
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
      }
      ++k;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++k;
    } else if (const size_t length = utf8_length(bytes.substr(k))) {
      out.append(bytes.data() + k, length);
      k += length;
    } else {
      out += "\\udc";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      ++k;
    }
  }
  out += '"';
}

void JsonText::member(std::string_view name) {
  if (!first_) out_ += ',';
  first_ = false;
  append_json_string(out_, name);
  out_ += ':';
  after_member_ = true;
}

void JsonText::before_value() {
  // member() has already placed the comma, so a value after a name adds none.
  if (after_member_) {
    after_member_ = false;
    return;
  }
  if (!first_) out_ += ',';
  first_ = false;
}

void JsonText::open(char bracket) {
  before_value();
  out_ += bracket;
  first_ = true;
}

void JsonText::close(char bracket) {
  out_ += bracket;
  // The closed container is itself an element of its parent, so what follows it there needs a
  // comma even if it was empty, as in [{},null].
  first_ = false;
}

void JsonText::value(std::string_view text) {
  before_value();
  append_json_string(out_, text);
}

void JsonText::value(int64_t number) {
  before_value();
  out_ += std::to_string(number);
}

void JsonText::value(uint64_t number) {
  before_value();
  out_ += std::to_string(number);
}

void JsonText::value(bool flag) {
  before_value();
  out_ += flag ? "true" : "false";
}

void JsonText::null() {
  before_value();
  out_ += "null";
}

}  // namespace quillbox
