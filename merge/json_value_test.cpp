/*
 * Checks the tree that read_json builds, the conversion of numbers to counts, and the wording and
 * byte offset of syntax errors.
 */
#include "merge/json_value.h"

#include <gtest/gtest.h>

namespace quillbox {
namespace {

TEST(JsonValue, KeepsTheTextOfEachValue) {
  // A named string, since the texts in the tree are views into it and are compared below.
  const std::string document =
      R"({"a": [1, {"b":null}], "c":"x\u00e9\udcff\ud83d\ude00\n", "d":true})";
  const JsonValue root = read_json(document);
  ASSERT_EQ(root.kind, JsonValue::Kind::kObject);
  EXPECT_EQ(root.text, document);
  const JsonValue* a = root.find("a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->items[1].text, R"({"b":null})");
  EXPECT_EQ(a->items[0].count(), 1u);
  EXPECT_EQ(root.find("c")->string, "x\xc3\xa9\xff\xf0\x9f\x98\x80\n");
  EXPECT_TRUE(root.find("d")->flag);
  EXPECT_EQ(root.find("e"), nullptr);
}

// The second and third cases lie on either side of the 64-bit limit; the last is a string holding
// a digit, refused by its kind.
TEST(JsonValue, CountsAreWholeNumbersOnly) {
  struct Case {
    const char* text;
    std::optional<uint64_t> count;
  } const kCases[] = {{"0", 0},
                      {"18446744073709551615", UINT64_MAX},
                      {"18446744073709551616", std::nullopt},
                      {"-1", std::nullopt},
                      {"1.5", std::nullopt},
                      {"\"1\"", std::nullopt}};
  for (const Case& c : kCases) {
    EXPECT_EQ(read_json(c.text).count(), c.count) << c.text;
  }
}

// Offsets are where the reader stood: in "[1,]" the comma is consumed, so the bracket at byte 3 is
// at fault.
TEST(JsonValue, BadDocumentsSayWhere) {
  struct Case {
    const char* text;
    const char* message;
  } const kCases[] = {
      {"", "unexpected end at byte 0"},
      {"[1,]", "expected a value at byte 3"},
      {"{\"a\" 1}", "expected ':' at byte 5"},
      {"\"\\ud800x\"", "lone surrogate at byte 7"},
      {"[1] 2", "text after the document at byte 4"},
      {"\"a", "unterminated string at byte 2"},
  };
  for (const Case& c : kCases) {
    try {
      read_json(c.text);
      ADD_FAILURE() << c.text;
    } catch (const JsonSyntaxError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.text;
    }
  }
  // Balanced brackets, so only the depth limit can refuse them.
  EXPECT_THROW(read_json(std::string(100, '[') + std::string(100, ']')),
               JsonSyntaxError);
}

}  // namespace
}  // namespace quillbox
