/*
 * Parses a JSON document in one forward pass by recursive descent, building a tree of values whose
 * text fields are views into the caller's document. The Reader keeps a single byte offset that its
 * methods advance past what they consume, so the offset at a failure is the one the
 * JsonSyntaxError reports. Strings are decoded while they are read, whereas numbers stay as text
 * until count() converts them.
 */
#include "merge/json_value.h"

#include <charconv>

namespace quillbox {
namespace {

// Nesting deeper than any report's, so that a hostile file cannot
// exhaust the stack.
constexpr int kMostDepth = 64;

// Encodes one code point in one to four bytes: a lead byte with the high bits, then six bits in
// each continuation byte. 0xe9 gives 0xc0 | 3 and 0x80 | 0x29, the bytes c3 a9.
void append_utf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xc0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xe0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  }
}

// Holds the document and the offset of the next unread byte. A method that succeeds leaves the
// offset just past what it took; the first failure throws, so no partial tree gets out.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // White space may follow the outermost value, but nothing else may: "[1] 2" fails at byte 4.
  JsonValue document() {
    JsonValue value = read_value(0);
    skip_space();
    if (at_ < text_.size()) fail("text after the document");
    return value;
  }

 private:
  [[noreturn]] void fail(const std::string& reason) const {
    throw JsonSyntaxError(at_, reason);
  }

  void skip_space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' ||
                                  text_[at_] == '\t' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  // Moves past white space without consuming the character it returns, so afterwards at_ is that
  // character's offset. Throwing at the end of the text lets callers use the result unchecked.
  char peek() {
    skip_space();
    if (at_ == text_.size()) fail("unexpected end");
    return text_[at_];
  }

  void expect(char c) {
    if (peek() != c) fail(std::string("expected '") + c + "'");
    ++at_;
  }

  // Advances only on a match, so alternatives can be tried one after another at the same offset.
  bool take_word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  JsonValue read_value(int depth) {
    // The outermost value has depth 0, so depth 64 still passes and 65 fails. The test comes
    // before any recursion, which bounds the stack used.
    if (depth > kMostDepth) fail("nested too deep");
    const char c = peek();
    // Taken after peek() has skipped white space, so the value's text begins at its first
    // character.
    const size_t start = at_;
    JsonValue value;
    if (c == '{') {
      value.kind = JsonValue::Kind::kObject;
      ++at_;
      if (peek() != '}') {
        for (;;) {
          if (peek() != '"') fail("expected a member name");
          std::string name = read_string();
          expect(':');
          value.items.push_back(read_value(depth + 1));
          // The name is set after the push because read_value() returns a value with an empty key.
          value.items.back().key = std::move(name);
          if (peek() != ',') break;
          // Past a comma the loop insists on another member name, so a comma before the closing
          // brace fails.
          ++at_;
        }
      }
      expect('}');
    } else if (c == '[') {
      value.kind = JsonValue::Kind::kArray;
      ++at_;
      if (peek() != ']') {
        for (;;) {
          value.items.push_back(read_value(depth + 1));
          if (peek() != ',') break;
          ++at_;
        }
      }
      expect(']');
    } else if (c == '"') {
      value.kind = JsonValue::Kind::kString;
      value.string = read_string();
    } else if (take_word("true") || take_word("false")) {
      value.kind = JsonValue::Kind::kBool;
      // take_word() has already moved at_, so the word's first character at start tells true from
      // false.
      value.flag = text_[start] == 't';
    } else if (take_word("null")) {
      value.kind = JsonValue::Kind::kNull;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      value.kind = JsonValue::Kind::kNumber;
      if (text_[at_] == '-') ++at_;
      const size_t digits = at_;
      // The run of number characters is kept as written; whether it is a whole number is left to
      // count().
      while (at_ < text_.size() &&
             ((text_[at_] >= '0' && text_[at_] <= '9') || text_[at_] == '.' ||
              text_[at_] == 'e' || text_[at_] == 'E' || text_[at_] == '+' ||
              text_[at_] == '-')) {
        ++at_;
      }
      if (at_ == digits) fail("expected a number");
    } else {
      fail("expected a value");
    }
    value.text = text_.substr(start, at_ - start);
    return value;
  }

  uint32_t read_hex4() {
    uint32_t code = 0;
    if (at_ + 4 > text_.size()) fail("cut \\u escape");
    const auto [end, error] =
        std::from_chars(text_.data() + at_, text_.data() + at_ + 4, code, 16);
    // from_chars stops at the first character that is no hex digit, so comparing the end ensures
    // that four digits were read.
    if (error != std::errc() || end != text_.data() + at_ + 4) {
      fail("bad \\u escape");
    }
    at_ += 4;
    return code;
  }

  std::string read_string() {
    // Callers have seen the quote through peek(). From here on bytes are read directly, because
    // peek() would drop white space that belongs to the string.
    ++at_;  // the opening quote
    std::string out;
    for (;;) {
      if (at_ == text_.size()) fail("unterminated string");
      const char c = text_[at_++];
      if (c == '"') return out;
      // The cast matters where char is signed: bytes from 0x80 up would be negative there and be
      // refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20)
        fail("control character in a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ == text_.size()) fail("unterminated string");
      const char escaped = text_[at_++];
      switch (escaped) {
        case '"':
        case '\\':
        case '/':
          out += escaped;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          uint32_t code = read_hex4();
          if (code >= 0xdc80 && code <= 0xdcff) {
            out += static_cast<char>(code - 0xdc00);  // a byte, escaped
            break;
          }
          if (code >= 0xd800 && code <= 0xdbff &&
              text_.substr(at_, 2) == "\\u") {
            at_ += 2;
            const uint32_t low = read_hex4();
            if (low < 0xdc00 || low > 0xdfff) fail("bad surrogate pair");
            code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
          } else if (code >= 0xd800 && code <= 0xdfff) {
            fail("lone surrogate");
          }
          append_utf8(out, code);
          break;
        }
        default:
          fail("bad escape");
      }
    }
  }

  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

JsonSyntaxError::JsonSyntaxError(size_t offset, std::string reason)
    : offset_(offset),
      message_(std::move(reason) + " at byte " + std::to_string(offset)) {}

// Searches in document order, so the first of several members with the same name is found. The
// pointer refers into items and holds only while that vector is unchanged.
const JsonValue* JsonValue::find(std::string_view name) const {
  if (kind != Kind::kObject) return nullptr;
  for (const JsonValue& member : items) {
    if (member.key == name) return &member;
  }
  return nullptr;
}

std::optional<uint64_t> JsonValue::count() const {
  if (kind != Kind::kNumber) return std::nullopt;
  uint64_t value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow sets the error, and a rest such as the ".5" of "1.5" leaves the end short of the
  // text's; both give nullopt, as does a minus sign, which from_chars refuses for an unsigned
  // type.
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

JsonValue read_json(std::string_view document) {
  return Reader(document).document();
}

}  // namespace quillbox
