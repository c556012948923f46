// What a run does beside marking (the review page, the report, progress,
// a host's record of the run) as parts of the pass: one interface that the
// pass calls at fixed points, so that every feature sees each entry's
// files read once, gets its own typed data made where the entry was
// decided, and is told of the entries in listing order on one thread.
#ifndef QUILLBOX_FEATURE_FEATURE_H_
#define QUILLBOX_FEATURE_FEATURE_H_

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

#include "annotation/labeled_box.h"
#include "annotation/xml_tree.h"
#include "feature/entry_trace.h"
#include "picture/jpeg_turbo.h"
#include "picture/picture_info.h"

namespace quillbox {

// What one listing entry came to, as every feature sees it.
struct EntryOutcome {
  enum class Kind {
    kSkipped,     // not a ".jpg" entry: no line, no file
    kMissingXml,  // no annotation file
    kNoLabels,    // the annotation yields no box of a chosen label
    kMarked,      // boxes drawn; counted
  };
  Kind kind = Kind::kSkipped;
  // The base name of a ".jpg" entry (never empty for one); empty for an
  // entry that is not one.
  std::string name;
  // The console line; empty when the entry prints none (skipped, or an
  // annotation that failed before the outcome was known).
  std::string line;
  // Where the entry's picture is written; empty when nothing is written.
  std::string jpg_out_file;
  // The boxes the annotation gave, once it was read. A marked entry has
  // drawn exactly these, label_bboxes first; a no-labels entry draws none.
  AnnotationBoxes boxes;
  // The size of the picture, when it was decoded.
  std::optional<cv::Size> picture_size;
  // What libjpeg-turbo warned of decoding the picture, a line each
  // ("Premature end of JPEG file\n"), when a feature asked for it.
  std::string decode_warnings;
  // Set when the run asked for traces.
  std::optional<EntryTrace> trace;
};

// What deciding an entry read of its files, lent to Feature::decide so
// that no feature reads them again.
struct EntryReading {
  size_t index = 0;                       // in the listing
  const std::vector<std::string>& names;  // the listing
  const std::string& jpg_in_file;
  const std::string& xml_in_file;
  // The picture's header, when the entry's picture was opened.
  const PictureCheck* header = nullptr;
  bool has_annotation = false;
  // The parsed annotation, when there is one and a feature asked for it.
  const XmlTree* tree = nullptr;
  const EntryOutcome& outcome;
  // The picture as written (boxes drawn or notice stamped) and the planes
  // it was coded from (empty unless libjpeg coded it directly); null when
  // nothing is written or no feature asked for it.
  const cv::Mat* written = nullptr;
  const YccPlanes* planes = nullptr;
};

// What a feature keeps of one entry from its decide to its commit. Each
// feature derives its own (FeatureOf below keeps the types apart).
struct EntryData {
  virtual ~EntryData() = default;
};

// One entry as the run has committed it. The references live only for the
// call that receives it.
struct CommittedEntry {
  size_t index;              // in the listing; its line shows index + 1
  size_t num;                // the listing's size
  const std::string& entry;  // the listing's name of the entry
  const EntryOutcome& result;
  int64_t total_draw_file;  // the count of marked pictures, this one included
  bool line_written;        // the entry's console line was written
  // Deciding the entry met no error (writing it, or a feature, still may
  // have).
  bool decided;
  // What ends the run at this entry (its error, or the failure to write
  // its line or file); null when the entry was committed whole.
  std::exception_ptr error;
};

// What a feature needs deciding an entry to read for it. Each is read
// once however many features ask.
struct FeatureNeeds {
  bool header = false;           // the picture's header, decoded or not
  bool tree = false;             // the parsed annotation
  bool written_picture = false;  // the picture as written, and its planes
  // What the decoder warns of on a picture it decodes (still printed on
  // stderr), in EntryOutcome::decode_warnings.
  bool decode_warnings = false;
};

// The colour (BGR) the run draws every box of `label` in; a box without
// label is drawn in that of "".
using LabelColorOf = std::function<cv::Scalar(std::string_view label)>;

// The pass calls prepare(), listed(), selected() and colored() before any
// entry, decide() on the thread that decided an entry (any thread, concurrently
// for different entries), committed() and finished() on the calling thread
// only, in listing order. A feature writes nothing for an entry before
// that entry's committed(), so that its files, failures included, are the
// same for every number of jobs.
//
// What a call throws ends the run at that point, as an entry's error
// does: from prepare(), before any picture is written; from decide(), at
// that entry's commit, after the entry's own line and file are out; from
// committed(), no later entry is committed; from finished(), the summary
// is printed and the error leaves the pass.
class Feature {
 public:
  virtual ~Feature() = default;

  virtual FeatureNeeds needs() const { return {}; }
  // Bytes the feature holds for one picture of `info` between its decide
  // and its commit, which the memory budget counts with the picture.
  virtual int64_t bytes_per_picture(const PictureInfo& /*info*/) const {
    return 0;
  }

  // Before the picture folder is listed, once the output folder exists:
  // what can be known before the run fails here (an output that cannot
  // be made).
  virtual void prepare() {}
  // The picture folder is listed.
  virtual void listed(const std::vector<std::string>& /*names*/) {}
  // The listing indices, increasing, of the entries the pass takes, which
  // are those committed() is called for; `whole_listing` when the run
  // takes every entry (no subset).
  virtual void selected(const std::vector<size_t>& /*indices*/,
                        bool /*whole_listing*/) {}
  // Only when the run gives each label a colour of its own (--colors;
  // otherwise chosen labels are red and the others blue): `color_of`
  // gives them, fixed for the whole run. It may be kept and called on any
  // thread until the feature is destroyed.
  virtual void colored(const LabelColorOf& /*color_of*/) {}
  // For every ".jpg" entry whose outcome was decided without error.
  virtual std::unique_ptr<EntryData> decide(const EntryReading& /*reading*/) {
    return nullptr;
  }
  // Once for every entry taken, in listing order, skipped entries
  // included, after its line and file are out; for the entry that ends
  // the run, with `error` set, before that error leaves the pass. `data`
  // is what decide() gave for the entry (null when it was not called or
  // gave nothing).
  virtual void committed(const CommittedEntry& entry, EntryData* data) = 0;
  // The summary is printed.
  virtual void finished(int64_t /*total_draw_file*/) {}
};

// A feature whose per-entry data is a `Data`: decide_entry() makes it,
// committed_entry() receives it (null when there is none).
template <typename Data>
class FeatureOf : public Feature {
 public:
  virtual std::optional<Data> decide_entry(const EntryReading& reading) = 0;
  virtual void committed_entry(const CommittedEntry& entry, Data* data) = 0;

  std::unique_ptr<EntryData> decide(const EntryReading& reading) final {
    std::optional<Data> data = decide_entry(reading);
    if (!data) return nullptr;
    return std::make_unique<Held>(std::move(*data));
  }
  void committed(const CommittedEntry& entry, EntryData* data) final {
    committed_entry(entry, data ? &static_cast<Held*>(data)->data : nullptr);
  }

 private:
  struct Held : EntryData {
    explicit Held(Data d) : data(std::move(d)) {}
    Data data;
  };
};

}  // namespace quillbox

#endif  // QUILLBOX_FEATURE_FEATURE_H_
