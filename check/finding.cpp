/*
 * Gives findings their printed form and turns printed kind names back into kinds.
 * finding_kind_name holds the only spelling of each name; the lookup and the list both walk
 * finding_kinds() and ask it. A new kind therefore needs an entry in the switch and in the table.
 * finding_line puts the pieces together and escapes them with one_line, while quoted prepares text
 * that goes inside a message.
 */
#include "check/finding.h"

namespace quillbox {

std::string_view finding_kind_name(FindingKind kind) {
  // There is no default case, which lets compilers warn about an enumerator that is not handled.
  switch (kind) {
    case FindingKind::kMissingAnnotation:
      return "missing-annotation";
    case FindingKind::kAnnotationWithoutPicture:
      return "annotation-without-picture";
    case FindingKind::kMalformedAnnotation:
      return "malformed-annotation";
    case FindingKind::kNoObjects:
      return "no-objects";
    case FindingKind::kEmptyLabel:
      return "empty-label";
    case FindingKind::kUnknownLabel:
      return "unknown-label";
    case FindingKind::kReversedCorners:
      return "reversed-corners";
    case FindingKind::kEmptyBox:
      return "empty-box";
    case FindingKind::kBoxOutsidePicture:
      return "box-outside-picture";
    case FindingKind::kDuplicateBox:
      return "duplicate-box";
    case FindingKind::kSizeMissing:
      return "size-missing";
    case FindingKind::kSizeMismatch:
      return "size-mismatch";
    case FindingKind::kExifRotated:
      return "exif-rotated";
    case FindingKind::kNotJpeg:
      return "not-jpeg";
    case FindingKind::kUndecodablePicture:
      return "undecodable-picture";
    case FindingKind::kFractionalCoordinates:
      return "fractional-coordinates";
    case FindingKind::kSkippedPicture:
      return "skipped-picture";
    case FindingKind::kMissingAnnotationFolder:
      return "missing-annotation-folder";
    case FindingKind::kDamagedPicture:
      return "damaged-picture";
    case FindingKind::kNameTooLong:
      return "name-too-long";
  }
  return "unknown";
}

std::span<const FindingKind> finding_kinds() {
  // Static, because the returned span only points at the array. A kind left out here could be
  // neither looked up by name nor listed.
  static constexpr FindingKind kKinds[] = {
      FindingKind::kMissingAnnotation,   FindingKind::kAnnotationWithoutPicture,
      FindingKind::kMalformedAnnotation, FindingKind::kNoObjects,
      FindingKind::kEmptyLabel,          FindingKind::kUnknownLabel,
      FindingKind::kReversedCorners,     FindingKind::kEmptyBox,
      FindingKind::kBoxOutsidePicture,   FindingKind::kDuplicateBox,
      FindingKind::kSizeMissing,         FindingKind::kSizeMismatch,
      FindingKind::kExifRotated,         FindingKind::kNotJpeg,
      FindingKind::kUndecodablePicture,  FindingKind::kFractionalCoordinates,
      FindingKind::kSkippedPicture,      FindingKind::kMissingAnnotationFolder,
      FindingKind::kDamagedPicture,      FindingKind::kNameTooLong,
  };
  return kKinds;
}

std::optional<FindingKind> finding_kind_named(std::string_view name) {
  for (const FindingKind kind : finding_kinds()) {
    // The match is exact and case-sensitive. "unknown" finds nothing, as no kind in the table
    // bears that name.
    if (finding_kind_name(kind) == name) return kind;
  }
  return std::nullopt;
}

std::string finding_kind_list() {
  std::string list;
  for (const FindingKind kind : finding_kinds()) {
    if (!list.empty()) list += ", ";
    list += finding_kind_name(kind);
  }
  return list;
}

std::string one_line(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string result;
  result.reserve(text.size());
  for (const char ch : text) {
    // Plain char may be signed. Without the cast, bytes from 0x80 up could compare as below 0x20
    // and UTF-8 names would be escaped; the shift below also needs a non-negative value.
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7f) {
      result += ch;
    } else if (c == '\n') {
      result += "\\n";
    } else if (c == '\t') {
      result += "\\t";
    } else if (c == '\r') {
      result += "\\r";
    } else {
      result += "\\x";
      // High half first: byte 0x1b gives digits 1 and b.
      result += kHex[c >> 4];
      result += kHex[c & 15];
    }
  }
  return result;
}

std::string finding_line(const Finding& finding) {
  std::string line = one_line(finding.file);
  if (finding.line) line.append(":").append(std::to_string(*finding.line));
  line += ": ";
  line += finding_kind_name(finding.kind);
  line += ": ";
  line += one_line(finding.message);
  return line;
}

std::string quoted(std::string_view text) {
  constexpr size_t kMaxShown = 40;
  static const char kHex[] = "0123456789abcdef";
  std::string result = "\"";
  // The limit counts bytes of the input, not of the result, where one byte can become four
  // characters.
  for (size_t k = 0; k < text.size() && k < kMaxShown; ++k) {
    const auto c = static_cast<unsigned char>(text[k]);
    if (c == '\n') {
      result += "\\n";
    } else if (c == '\t') {
      // Quotes and backslashes become \x22 and \x5c. The result holds no control characters, so
      // one_line later leaves it unchanged and nothing is escaped twice.
      result += "\\t";
    } else if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') {
      result += "\\x";
      result += kHex[c >> 4];
      result += kHex[c & 15];
    } else {
      result += static_cast<char>(c);
    }
  }
  // Exactly 40 bytes are shown whole; the dots appear from 41 on, inside the closing quote.
  if (text.size() > kMaxShown) result += "...";
  result += '"';
  return result;
}

}  // namespace quillbox
