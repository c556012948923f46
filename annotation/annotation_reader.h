// Turns one annotation file into the boxes to draw on its picture.
#ifndef QUILLBOX_ANNOTATION_ANNOTATION_READER_H_
#define QUILLBOX_ANNOTATION_ANNOTATION_READER_H_

#include <string>

#include "annotation/annotation_trace.h"
#include "annotation/box_choice.h"
#include "annotation/labeled_box.h"
#include "annotation/xml_tree.h"

namespace quillbox {

// Reads the annotation at `xml_in_file` and sorts its objects' boxes into
// chosen and other labels as `choice` says. Every object needs a name
// element and a well-formed box, even one whose box is then dropped.
// Throws FileSystemError (unreadable), AnnotationParseError (not
// well-formed) or AnnotationError (missing element, bad coordinate); there
// is no partial result.
AnnotationBoxes read_annotation_boxes(const std::string& xml_in_file,
                                      const BoxChoice& choice);

// The same for a tree already parsed from `xml_in_file`, which here only
// names the file in errors. `trace`, when given, is filled with what the
// reading reaches, up to a failure; it must start empty.
AnnotationBoxes annotation_boxes_from_tree(const XmlTree& tree,
                                           const std::string& xml_in_file,
                                           const BoxChoice& choice,
                                           AnnotationTrace* trace = nullptr);

}  // namespace quillbox

#endif  // QUILLBOX_ANNOTATION_ANNOTATION_READER_H_
