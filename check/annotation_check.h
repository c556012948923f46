// The findings of one parsed annotation: against itself (objects, labels,
// corners, its size element) and against the header of its picture.
#ifndef QUILLBOX_CHECK_ANNOTATION_CHECK_H_
#define QUILLBOX_CHECK_ANNOTATION_CHECK_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "annotation/coordinate.h"
#include "annotation/labeled_box.h"
#include "annotation/xml_tree.h"
#include "check/finding.h"
#include "check/picture_facts.h"

namespace quillbox {

// One object of a well-formed annotation.
struct CheckedObject {
  size_t number = 0;  // among the root's objects, from 1
  int line = 0;       // of its "object" element
  // The box as a marking run draws it (corners put in order, no margin)
  // and its label (nullopt for an empty name).
  LabeledBox box;
};

struct AnnotationCheck {
  // Every object in document order; empty when the annotation is
  // malformed.
  std::vector<CheckedObject> objects;
  // In document order: the size element's, then each object's.
  std::vector<Finding> findings;
  // A marking run would end at this annotation; `findings` then holds
  // only the malformed-annotation finding.
  bool malformed = false;
};

// Checks `tree`, parsed from `xml_in_file` (which names the file in the
// findings), the annotation of the picture `picture` (its base name).
// `facts` is its picture's header; its size is used when known.
// `known_labels`: nullopt when every label is known; `fractions`: how
// the marking run reads a coordinate with a fraction. Never throws
// quillbox::Error: what would end a marking run is the malformed finding,
// with the reader's own message, or the fractional-coordinates finding
// when coordinates with a fraction are all that would end it.
AnnotationCheck check_annotation(
    const XmlTree& tree, const std::string& xml_in_file,
    const std::string& picture, const PictureFacts& facts,
    const std::optional<std::vector<std::string>>& known_labels,
    FractionReading fractions = FractionReading::kRefused);

// The malformed-annotation finding for an error that reading
// `xml_in_file` raised (FileSystemError, AnnotationParseError or
// AnnotationError), its location moved into the finding. Rethrows any
// other exception.
Finding malformed_finding(const std::exception_ptr& error,
                          const std::string& xml_in_file,
                          const std::string& picture);

}  // namespace quillbox

#endif  // QUILLBOX_CHECK_ANNOTATION_CHECK_H_
