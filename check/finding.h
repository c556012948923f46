// One fault that the check finds in a dataset, and the line it prints for
// it. A finding names the file at fault (the picture or its annotation),
// the line there when one element is at fault, and the object of the
// annotation it is about.
#ifndef QUILLBOX_CHECK_FINDING_H_
#define QUILLBOX_CHECK_FINDING_H_

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillbox {

enum class FindingKind {
  kMissingAnnotation,
  kAnnotationWithoutPicture,
  kMalformedAnnotation,
  kNoObjects,
  kEmptyLabel,
  kUnknownLabel,
  kReversedCorners,
  kEmptyBox,
  kBoxOutsidePicture,
  kDuplicateBox,
  kSizeMissing,
  kSizeMismatch,
  kExifRotated,
  kNotJpeg,
  kUndecodablePicture,
  kFractionalCoordinates,
  kSkippedPicture,
  kMissingAnnotationFolder,
  kDamagedPicture,
  kNameTooLong,
};

// Every kind, in the order above.
std::span<const FindingKind> finding_kinds();

// The kind named `name` as printed; nullopt when none is.
std::optional<FindingKind> finding_kind_named(std::string_view name);

// A set of kinds: those a check leaves out (--ignore).
class FindingKinds {
 public:
  void add(FindingKind kind) { bits_ |= bit(kind); }
  bool contains(FindingKind kind) const { return (bits_ & bit(kind)) != 0; }
  bool empty() const { return bits_ == 0; }

 private:
  static unsigned bit(FindingKind kind) {
    return 1u << static_cast<unsigned>(kind);
  }
  unsigned bits_ = 0;
};

// Every kind's name, in the order of finding_kinds(), joined by ", ".
std::string finding_kind_list();

// The kind's name as printed, e.g. "box-outside-picture".
std::string_view finding_kind_name(FindingKind kind);

struct Finding {
  FindingKind kind;
  // The file at fault: the dataset root as given joined with
  // "JPEGImages/NAME.jpg" or "Annotations/NAME.xml".
  std::string file;
  // The line of the element at fault, from 1; nullopt for a finding about
  // the whole file.
  std::optional<int> line;
  // The base name of the picture the finding belongs to (NAME).
  std::string picture;
  // The object's number among the annotation's objects, from 1, as the
  // message says it; nullopt when the finding is about no one object.
  std::optional<size_t> object;
  std::string message;

  bool operator==(const Finding& other) const = default;
};

// "FILE:LINE: KIND: MESSAGE", or "FILE: KIND: MESSAGE" without a line:
// the form that editors and CI annotators read as a location; always one
// line, the file and message through one_line().
std::string finding_line(const Finding& finding);

// `text` with its control characters written as C escapes ("\\n", "\\t",
// "\\r", "\\x1b"), every other byte as it is: a name with a line break
// stays on one line.
std::string one_line(std::string_view text);

// `text` in double quotes, at most 40 bytes of it, with control
// characters, quotes and backslashes escaped, so that any label or
// coordinate text stays on one line of a message.
std::string quoted(std::string_view text);

}  // namespace quillbox

#endif  // QUILLBOX_CHECK_FINDING_H_
