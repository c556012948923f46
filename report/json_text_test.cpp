/*
 * Pins down the exact text the JSON writer yields: a table of byte strings for the escaping, and
 * one nested value for the commas.
 */
#include "report/json_text.h"

#include <gtest/gtest.h>

namespace quillbox {
namespace {

using namespace std::string_literals;

// The s suffix keeps the zero byte in its row; without it that literal would convert to an empty
// string. In the overlong row, c0 af and e0 80 af come out as five single escapes, and the space
// between them stays.
TEST(JsonString, EscapesWhatJsonNeedsAndKeepsWellFormedUtf8) {
  struct Case {
    std::string bytes;
    std::string json;
  } const kCases[] = {
      {"dog", "\"dog\""},
      {"", "\"\""},
      {"a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
      {"\n\t\r\x01\x1f\x7f"s, "\"\\n\\t\\r\\u0001\\u001f\x7f\""},
      {"\0"s, "\"\\u0000\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\x95",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\x95\""},
      // Bytes of no well-formed sequence, one escape each.
      {"Latin-1 caf\xe9", "\"Latin-1 caf\\udce9\""},
      {"\xff\xfe", "\"\\udcff\\udcfe\""},
      {"cut \xe2\x82", "\"cut \\udce2\\udc82\""},
      {"overlong \xc0\xaf \xe0\x80\xaf",
       "\"overlong \\udcc0\\udcaf \\udce0\\udc80\\udcaf\""},
      {"surrogate \xed\xa0\x80", "\"surrogate \\udced\\udca0\\udc80\""},
      {"beyond \xf4\x90\x80\x80", "\"beyond \\udcf4\\udc90\\udc80\\udc80\""},
      {"lone \x80 continuation", "\"lone \\udc80 continuation\""},
  };
  for (const Case& c : kCases) {
    std::string out;
    append_json_string(out, c.bytes);
    EXPECT_EQ(out, c.json) << c.bytes;
  }
}

TEST(JsonText, PlacesCommasInNestedValues) {
  std::string out;
  JsonText json(out);
  json.begin_object();
  json.member("a");
  json.value(1);
  json.member("b");
  json.begin_array();
  // Takes the const char* overload; without it the pointer would convert to bool and write true.
  json.value("x");
  // An empty object followed by null: closing it must leave a comma due.
  json.begin_object();
  json.end_object();
  json.null();
  json.value(std::optional<int64_t>(-3));
  json.value(std::optional<int64_t>());
  json.value(true);
  // The largest uint64_t, which int64_t cannot hold.
  json.value(uint64_t{18446744073709551615u});
  json.end_array();
  json.member("c");
  json.begin_array();
  json.end_array();
  json.end_object();
  EXPECT_EQ(out,
            "{\"a\":1,\"b\":[\"x\",{},null,-3,null,true,18446744073709551615],"
            "\"c\":[]}");
}

}  // namespace
}  // namespace quillbox
