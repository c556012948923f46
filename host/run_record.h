// The named values of one run, kept so that the Python module can publish
// them in its namespace after the run, and how a run fills them.
#ifndef QUILLBOX_HOST_RUN_RECORD_H_
#define QUILLBOX_HOST_RUN_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <opencv2/core.hpp>

#include "annotation/labeled_box.h"
#include "annotation/xml_tree.h"
#include "feature/entry_trace.h"
#include "feature/feature.h"
#include "run/run_settings.h"

namespace quillbox {

// An element of a parsed annotation; holds its tree alive.
struct RecordedElement {
  std::shared_ptr<const XmlTree> tree;
  size_t index = 0;
};

// Each member holds the last value the run gave the value of that name,
// and stays unset (nullopt, null) while the run has not reached it; a
// failed run leaves what it reached before the failure. A record is filled
// by one run on one thread.
struct RunRecord {
  // in_dir, labels_to_draw, the two flags and the three folders, all set
  // together once the argument vector has been read.
  std::optional<RunSettings> settings;
  // margin, label_color, other_color and font of `settings` are reached
  // only once the picture folder has been listed.
  bool style_reached = false;
  std::optional<std::vector<std::string>> names;  // num is its size
  std::optional<int64_t> total_draw_file;

  // Per listing entry.
  std::optional<size_t> i;
  std::optional<std::string> name;
  std::optional<std::string> ext;
  std::optional<std::string> xml_in_file;
  std::optional<std::string> jpg_in_file;
  // The last decoded picture, sharing its pixels with the run, so it shows
  // what was drawn or stamped on it; an empty Mat when the file could not
  // be decoded.
  std::optional<cv::Mat> im;
  std::optional<std::string> jpg_out_file;

  // Per annotation: the parsed tree (root and objs are read from it) and
  // the reader's values.
  std::shared_ptr<const XmlTree> tree;
  std::optional<RecordedElement> obj;
  // Outer nullopt: not reached; inner nullopt: an absent label.
  std::optional<std::optional<std::string>> label_name;
  // The object's bndbox element while reading, the box while drawing.
  std::optional<std::variant<RecordedElement, LabeledBox>> bbox;
  std::optional<int64_t> xmin, ymin, xmax, ymax;
  std::optional<std::vector<LabeledBox>> label_bboxes;
  std::optional<std::vector<LabeledBox>> other_bboxes;

  // Per drawn box: x1, y1, x2, y2 are its xmin, ymin, xmax, ymax.
  std::optional<LabeledBox> drawn_box;
};

// Fills a record from a run's listing and its entries' traces, each value
// as the run reached it: the record ends up as if each entry had set its
// names in turn. The caller sets `settings` itself, once they are made.
// The run must ask for traces (RunOptions::trace_entries); entries without
// one set only `i`, jpg_out_file and the count.
class RunRecorder : public Feature {
 public:
  explicit RunRecorder(RunRecord& record) : record_(record) {}

  void listed(const std::vector<std::string>& names) override;
  void committed(const CommittedEntry& entry, EntryData* data) override;

 private:
  void apply(const EntryTrace& trace);

  RunRecord& record_;
};

}  // namespace quillbox

#endif  // QUILLBOX_HOST_RUN_RECORD_H_
