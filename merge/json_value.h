// Reading a JSON document into a tree that keeps, for every value, the
// text it was read from, so that parts of it can be written again as they
// stand. Strings come back as the bytes they stand for: a lone surrogate
// \udc80 to \udcff as the byte of its value, as the report writes a byte
// that is not UTF-8 (report/json_text.h).
#ifndef QUILLBOX_MERGE_JSON_VALUE_H_
#define QUILLBOX_MERGE_JSON_VALUE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillbox {

struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  std::string_view text;  // the value as written, within the document
  std::string string;     // kString: its bytes
  bool flag = false;      // kBool
  // kArray: its items; kObject: its members, each with its name in `key`.
  std::vector<JsonValue> items;
  std::string key;  // a member's name

  // The member `name` of an object; null when there is none.
  const JsonValue* find(std::string_view name) const;
  // A kNumber that is a whole number from 0 to 2^64-1.
  std::optional<uint64_t> count() const;
};

// Reads `document`, which must outlive the tree. Throws JsonSyntaxError.
JsonValue read_json(std::string_view document);

class JsonSyntaxError : public std::exception {
 public:
  JsonSyntaxError(size_t offset, std::string reason);
  const char* what() const noexcept override { return message_.c_str(); }
  size_t offset() const { return offset_; }

 private:
  size_t offset_;
  std::string message_;
};

}  // namespace quillbox

#endif  // QUILLBOX_MERGE_JSON_VALUE_H_
