// Reading the text of a box corner coordinate.
#ifndef QUILLBOX_ANNOTATION_COORDINATE_H_
#define QUILLBOX_ANNOTATION_COORDINATE_H_

#include <cstdint>
#include <string_view>

namespace quillbox {

enum class CoordinateStatus { kOk, kNotAWholeNumber, kFraction, kOutOfRange };

// What a coordinate with a fraction ("263.38", "12.0") is read as.
enum class FractionReading {
  kRefused,     // kFraction
  kTowardZero,  // the whole pixel toward zero, as int(float(text)) reads it
};

struct Coordinate {
  CoordinateStatus status;
  int64_t value;  // meaningful only when status is kOk
};

// A coordinate text is optional white space (space, tab, line breaks,
// vertical tab, form feed), an optional '+' or '-', one or more decimal
// digits (leading zeros allowed), optional white space, and nothing else.
// Any value the text spells is accepted by the grammar; values outside the
// 32-bit signed range give kOutOfRange.
// With a fraction, the digits may also be followed by a '.' and more
// digits, or be a '.' and one or more digits: kFraction, or with
// kTowardZero the whole part, its sign kept ("-0.5" is 0).
Coordinate parse_coordinate(
    std::string_view text,
    FractionReading fractions = FractionReading::kRefused);

}  // namespace quillbox

#endif  // QUILLBOX_ANNOTATION_COORDINATE_H_
