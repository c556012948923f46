#include "host/run_record.h"

namespace quillbox {

void RunRecorder::listed(const std::vector<std::string>& names) {
  record_.names = names;
  record_.total_draw_file = 0;
  record_.style_reached = true;
}

void RunRecorder::committed(const CommittedEntry& entry, EntryData* /*data*/) {
  const EntryOutcome& result = entry.result;
  record_.i = entry.index;
  if (result.trace) apply(*result.trace);
  // A notice copy's output name is set once its line is printed, before
  // the picture is stamped; a marked picture's only once its boxes are
  // drawn and encoded.
  const bool marked = result.kind == EntryOutcome::Kind::kMarked;
  const bool named = !result.jpg_out_file.empty() &&
                     (marked ? entry.decided : entry.line_written);
  if (named) record_.jpg_out_file = result.jpg_out_file;
  record_.total_draw_file = entry.total_draw_file;
}

void RunRecorder::apply(const EntryTrace& trace) {
  if (!trace.picture_entry) return;
  record_.name = trace.name;
  record_.ext = trace.ext;
  record_.xml_in_file = trace.xml_in_file;
  record_.jpg_in_file = trace.jpg_in_file;
  if (trace.im) record_.im = *trace.im;
  if (!trace.tree) return;

  record_.tree = trace.tree;
  const AnnotationTrace& read = trace.annotation;
  if (read.objs_reached) {
    record_.label_bboxes = read.label_bboxes;
    record_.other_bboxes = read.other_bboxes;
  }
  if (read.obj) record_.obj = RecordedElement{trace.tree, *read.obj};
  if (read.label_name) record_.label_name = *read.label_name;
  if (read.bbox) record_.bbox = RecordedElement{trace.tree, *read.bbox};
  std::optional<int64_t>* const corners[] = {&record_.xmin, &record_.ymin,
                                             &record_.xmax, &record_.ymax};
  if (const std::optional<LabeledBox>& box = read.box) {
    *corners[0] = box->xmin;
    *corners[1] = box->ymin;
    *corners[2] = box->xmax;
    *corners[3] = box->ymax;
  }
  for (size_t k = 0; k < 4; ++k) {
    if (read.unfinished_corners[k]) *corners[k] = *read.unfinished_corners[k];
  }

  // Drawing comes after reading: its box and label are the last values.
  if (const std::optional<LabeledBox>& drawn = trace.drawn_box) {
    record_.bbox = *drawn;
    record_.drawn_box = *drawn;
    record_.label_name = drawn->label_name;
  }
}

}  // namespace quillbox
