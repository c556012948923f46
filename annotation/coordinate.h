// Reading the text of a box corner coordinate.
#ifndef QUILLBOX_ANNOTATION_COORDINATE_H_
#define QUILLBOX_ANNOTATION_COORDINATE_H_

#include <cstdint>
#include <string_view>

namespace quillbox {

enum class CoordinateStatus { kOk, kNotAWholeNumber, kOutOfRange };

struct Coordinate {
  CoordinateStatus status;
  int64_t value;  // meaningful only when status is kOk
};

// A coordinate text is optional white space (space, tab, line breaks,
// vertical tab, form feed), an optional '+' or '-', one or more decimal
// digits (leading zeros allowed), optional white space, and nothing else.
// Any value the text spells is accepted by the grammar; values outside the
// 32-bit signed range give kOutOfRange.
Coordinate parse_coordinate(std::string_view text);

}  // namespace quillbox

#endif  // QUILLBOX_ANNOTATION_COORDINATE_H_
