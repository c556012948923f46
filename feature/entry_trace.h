// What deciding one entry reached, kept when a run asks for traces, for a
// caller that shows the run's state afterwards (the Python module does).
#ifndef QUILLBOX_FEATURE_ENTRY_TRACE_H_
#define QUILLBOX_FEATURE_ENTRY_TRACE_H_

#include <memory>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "annotation/annotation_trace.h"
#include "annotation/labeled_box.h"
#include "annotation/xml_tree.h"

namespace quillbox {

// Each member stays unset while the entry has not reached it; an entry that
// failed keeps what it reached before the failure.
struct EntryTrace {
  // A ".jpg" entry: the names and paths below are set. Nothing else is
  // reached by another entry.
  bool picture_entry = false;
  std::string name;  // the base name and extension of the entry's name
  std::string ext;
  std::string xml_in_file;
  std::string jpg_in_file;
  // The decoded picture, sharing its pixels with the entry's work, so that
  // it shows what was drawn or stamped on it; an empty Mat when the file
  // could not be decoded. Unset when the entry decoded nothing.
  std::optional<cv::Mat> im;
  // The parsed annotation, and what reading it reached; `annotation`'s
  // elements are indices into `tree`. Null when nothing was parsed.
  std::shared_ptr<const XmlTree> tree;
  AnnotationTrace annotation;
  // The last box that drawing reached (the one being drawn when drawing
  // failed).
  std::optional<LabeledBox> drawn_box;
};

}  // namespace quillbox

#endif  // QUILLBOX_FEATURE_ENTRY_TRACE_H_
