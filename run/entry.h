// The work for one entry of the picture listing, split in two: deciding
// what the entry comes to (pure, safe to run ahead of the others on any
// thread), and committing that to the console and the disk, which the run
// does strictly in listing order.
#ifndef QUILLBOX_RUN_ENTRY_H_
#define QUILLBOX_RUN_ENTRY_H_

#include <any>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

#include "annotation/labeled_box.h"
#include "annotation/xml_tree.h"
#include "base/console.h"
#include "picture/jpeg_turbo.h"
#include "picture/picture_info.h"
#include "run/entry_trace.h"
#include "run/picture_gate.h"
#include "run/run_settings.h"

namespace quillbox {

// What one listing entry comes to. Nothing of it has been printed or
// written yet.
struct EntryResult {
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
  // Where to write `jpeg`; empty when nothing is written.
  std::string jpg_out_file;
  std::vector<unsigned char> jpeg;
  // The boxes the annotation gave, once it was read. A marked entry has
  // drawn exactly these, label_bboxes first; a no-labels entry draws none.
  AnnotationBoxes boxes;
  // The size of the picture, when it was decoded.
  std::optional<cv::Size> picture_size;
  // Set when the run asked for traces (EntryOptions::trace).
  std::optional<EntryTrace> trace;
  // What EntryOptions::inspect returned for the entry; empty when nobody
  // asked or the entry is skipped or failed.
  std::any inspection;
  // Set when the run ends at this entry. For a notice outcome the line
  // still comes first, as it is printed before the picture is stamped.
  std::exception_ptr error;
};

// `planes` are those it was coded from, when libjpeg coded it directly
// (empty otherwise).
using WrittenPictureHook =
    std::function<void(const cv::Mat& im, const YccPlanes& planes,
                       const std::string& jpg_out_file)>;

// What deciding an entry read of its files, lent to EntryOptions::inspect
// so that a look at the same files need not read them again.
struct EntryReading {
  size_t index = 0;  // in the listing
  const std::string& jpg_in_file;
  const std::string& xml_in_file;
  // The picture's header, when the entry's picture was decoded.
  const PictureCheck* header = nullptr;
  bool has_annotation = false;
  // The parsed annotation, when there is one (a tree that does not parse
  // ends the run).
  const XmlTree* tree = nullptr;
};
using EntryInspector = std::function<std::any(const EntryReading& reading)>;

struct EntryOptions {
  // Decode every ".jpg" entry's picture before its annotation is looked
  // for, not only those that are written. A picture that cannot be
  // decoded is still an error only when it has to be written.
  bool decode_every_picture = false;
  // Fill EntryResult::trace. It keeps the decoded picture and the parsed
  // annotation alive with the result.
  bool trace = false;
  // When set, called on the deciding thread with every picture that is
  // written, as written (boxes drawn or notice stamped), and its output
  // path, once it is encoded, so that a small copy needs no second decode.
  // It runs ahead of the commits, in no particular order, also for entries
  // that are then not committed because an earlier one ended the run. It
  // must only read the picture, and be safe to call from several threads
  // at once; what it throws is the entry's error.
  WrittenPictureHook on_written_picture = nullptr;
  // When set, called on the deciding thread for every ".jpg" entry whose
  // outcome was decided without error, after its picture was made; the
  // result travels in EntryResult::inspection. Same rules as
  // on_written_picture.
  EntryInspector inspect = nullptr;
};

// Decides entry `i` of `names` (the listing of settings.jpg_in_dir). A
// picture is decoded only when its outcome writes it, unless `options`
// ask for every one. Never throws: every failure is returned in
// EntryResult::error. Safe to call from any thread, with or without
// traces: it reads the file system and writes nothing. `gate`, when
// given, is asked before the picture is decoded; an exception it throws
// becomes the result's error.
EntryResult mark_entry(const RunSettings& settings,
                       const std::vector<std::string>& names, size_t i,
                       const EntryOptions& options = {},
                       PictureGate* gate = nullptr);

// Prints and writes `result` in the order the run promises: a notice
// copy's line before its file, a marked picture's file before its line.
// Returns true when the entry counts as a marked picture (the caller keeps
// the count). Rethrows result.error after the lines that precede it;
// throws WriteError (or the console's error) when the picture or the line
// cannot be written, before anything later happens.
bool commit_entry(const EntryResult& result, Console& console);

// The console lines of the run: "{}/{} {:20} <message>" and the summary.
std::string entry_line(size_t position, size_t num, std::string_view name,
                       std::string_view message);

}  // namespace quillbox

#endif  // QUILLBOX_RUN_ENTRY_H_
