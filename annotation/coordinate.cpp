/*
 * Turns coordinate text into a status and a value: trims white space, takes one sign, finds where
 * the whole part ends, then adds up its digits. Form is judged before fraction and fraction before
 * range, so a refused "2147483648.5" reports kFraction.
 */
#include "annotation/coordinate.h"

#include <limits>

namespace quillbox {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
         c == '\f';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Coordinate parse_coordinate(std::string_view text, FractionReading fractions) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && is_space(text[begin])) ++begin;
  while (end > begin && is_space(text[end - 1])) --end;

  bool negative = false;
  if (begin < end && (text[begin] == '+' || text[begin] == '-')) {
    negative = text[begin] == '-';
    ++begin;
  }
  // The whole part ends at a '.' followed by nothing but digits.
  size_t whole_end = end;
  for (size_t k = begin; k < end; ++k) {
    if (text[k] != '.') continue;
    bool digits_after = true;
    for (size_t f = k + 1; f < end; ++f) digits_after &= is_digit(text[f]);
    // A lone "." leaves whole_end at end and fails the digit loop below, while ".5" gets an empty
    // whole part that reads as 0.
    if (digits_after && (k > begin || k + 1 < end)) whole_end = k;
    break;
  }
  if (begin == end) return {CoordinateStatus::kNotAWholeNumber, 0};

  // Accumulate the magnitude, saturating just past the 32-bit range so
  // that any number of digits can be read without overflow.
  constexpr int64_t kLimit =
      static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 2;
  int64_t magnitude = 0;
  for (size_t k = begin; k < whole_end; ++k) {
    const char c = text[k];
    if (!is_digit(c)) return {CoordinateStatus::kNotAWholeNumber, 0};
    magnitude = magnitude * 10 + (c - '0');
    // The cap, 2147483649, is out of range with either sign, and ten times it plus 9 still fits 64
    // bits.
    if (magnitude > kLimit) magnitude = kLimit;
  }
  if (whole_end != end && fractions == FractionReading::kRefused) {
    return {CoordinateStatus::kFraction, 0};
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value < std::numeric_limits<int32_t>::min() ||
      value > std::numeric_limits<int32_t>::max()) {
    return {CoordinateStatus::kOutOfRange, 0};
  }
  return {CoordinateStatus::kOk, value};
}

}  // namespace quillbox
