/*
 * Copies what is reported about an annotation and its boxes into a RunRecord. The recorder holds
 * the record by reference, so the record must outlive it, while the tree is kept by shared
 * pointer.
 */
#include "run/run_record.h"

namespace quillbox {

void record_drawn_box(RunRecord& record, const LabeledBox& box) {
  record.bbox = box;
  record.drawn_box = box;
  record.label_name = box.label_name;
}

AnnotationRecorder::AnnotationRecorder(RunRecord& record,
                                       std::shared_ptr<const XmlTree> tree)
    : record_(record), tree_(std::move(tree)) {
  record_.tree = tree_;
}

// Creates both lists, so an annotation without boxes leaves them empty rather than unset. It must
// run before appended(), which uses them unchecked.
void AnnotationRecorder::objs(const std::vector<size_t>& /*objs*/) {
  record_.label_bboxes.emplace();
  record_.other_bboxes.emplace();
}

void AnnotationRecorder::obj(size_t obj) {
  record_.obj = RecordedElement{tree_, obj};
}

void AnnotationRecorder::label_name(const std::optional<std::string>& label) {
  record_.label_name = label;
}

void AnnotationRecorder::bbox(size_t bbox) {
  record_.bbox = RecordedElement{tree_, bbox};
}

// A tag other than these four changes nothing.
void AnnotationRecorder::corner(std::string_view tag, int64_t value) {
  if (tag == "xmin") {
    record_.xmin = value;
  } else if (tag == "ymin") {
    record_.ymin = value;
  } else if (tag == "xmax") {
    record_.xmax = value;
  } else if (tag == "ymax") {
    record_.ymax = value;
  }
}

void AnnotationRecorder::appended(const LabeledBox& box, bool chosen) {
  (chosen ? record_.label_bboxes : record_.other_bboxes)->push_back(box);
}

}  // namespace quillbox
