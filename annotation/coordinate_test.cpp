/*
 * Pins down the grammar of parse_coordinate through tables of texts: accepted whole numbers,
 * malformed forms, fractions under both readings, and values outside 32 bits. Each failure message
 * quotes the text, since one loop runs many cases.
 */
#include "annotation/coordinate.h"

#include <gtest/gtest.h>

namespace quillbox {
namespace {

TEST(Coordinate, ReadsWholeNumbersInTheirAcceptedForms) {
  struct Case {
    const char* text;
    int64_t value;
  } const kCases[] = {
      {"0", 0},
      {"42", 42},
      {"+7", 7},
      {"-15", -15},
      {"007", 7},
      {" \t12\n", 12},
      {"\r\n  -3  \n", -3},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483648LL},
      {"0000000000000000000000000000001", 1},
  };
  for (const Case& c : kCases) {
    const Coordinate got = parse_coordinate(c.text);
    EXPECT_EQ(got.status, CoordinateStatus::kOk) << '"' << c.text << '"';
    EXPECT_EQ(got.value, c.value) << '"' << c.text << '"';
  }
}

// In "1.2.3", "1. 5" and "1.5e3" something other than digits follows the first point, so no
// fraction is recognised and the point itself is refused as a non-digit.
TEST(Coordinate, RejectsEveryOtherForm) {
  const char* const kCases[] = {"",     " ",     "\n",   "+",     "-",
                                ".",    "-.",    "1e3",  "1.5e3", "1,000",
                                "12px", "0x10",  "- 1",  "1 2",   "++1",
                                "--1",  "1.2.3", "1. 5", "١٢"};
  for (const char* text : kCases) {
    EXPECT_EQ(parse_coordinate(text).status, CoordinateStatus::kNotAWholeNumber)
        << '"' << text << '"';
  }
  // An embedded NUL byte is no digit either.
  EXPECT_EQ(parse_coordinate(std::string_view("1\0"
                                              "2",
                                              3))
                .status,
            CoordinateStatus::kNotAWholeNumber);
}

// The fraction is cut off, not rounded, and before the range check: "2147483647.9" still fits,
// while "2147483648.5" does not.
TEST(Coordinate, AFractionIsRefusedOrReadTowardZeroAsAsked) {
  struct Case {
    const char* text;
    int64_t toward_zero;
  } const kCases[] = {
      {"263.38", 263},
      {"12.0", 12},
      {"12.", 12},
      {".5", 0},
      {"-0.5", 0},
      {"-7.9", -7},
      {" +3.99\n", 3},
      {"0.000", 0},
      {"2147483647.9", 2147483647},
      {"-2147483648.5", -2147483648LL},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(parse_coordinate(c.text).status, CoordinateStatus::kFraction)
        << '"' << c.text << '"';
    const Coordinate got =
        parse_coordinate(c.text, FractionReading::kTowardZero);
    EXPECT_EQ(got.status, CoordinateStatus::kOk) << '"' << c.text << '"';
    EXPECT_EQ(got.value, c.toward_zero) << '"' << c.text << '"';
  }
  EXPECT_EQ(parse_coordinate("42", FractionReading::kTowardZero).value, 42);
  EXPECT_EQ(
      parse_coordinate("2147483648.5", FractionReading::kTowardZero).status,
      CoordinateStatus::kOutOfRange);
  // Allowing fractions does not let exponents in.
  EXPECT_EQ(parse_coordinate("1e3", FractionReading::kTowardZero).status,
            CoordinateStatus::kNotAWholeNumber);
}

// The first two lie one step outside each end of the range. The long run of nines would overflow
// 64 bits if the magnitude were not capped while its digits are read.
TEST(Coordinate, ValuesBeyondThirtyTwoBitsAreOutOfRange) {
  for (const char* text : {"2147483648", "-2147483649",
                           "99999999999999999999999999999999999999"}) {
    EXPECT_EQ(parse_coordinate(text).status, CoordinateStatus::kOutOfRange)
        << text;
  }
}

}  // namespace
}  // namespace quillbox
