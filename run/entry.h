// The work for one entry of the picture listing, split in two: deciding
// what the entry comes to (pure, safe to run ahead of the others on any
// thread), and committing that to the console and the disk, which the run
// does strictly in listing order.
#ifndef QUILLBOX_RUN_ENTRY_H_
#define QUILLBOX_RUN_ENTRY_H_

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "run/console.h"
#include "run/run_record.h"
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
  // The console line; empty when the entry prints none (skipped, or an
  // annotation that failed before the outcome was known).
  std::string line;
  // Where to write `jpeg`; empty when nothing is written.
  std::string jpg_out_file;
  std::vector<unsigned char> jpeg;
  // Set when the run ends at this entry. For a notice outcome the line
  // still comes first, as it is printed before the picture is stamped.
  std::exception_ptr error;
};

// Decides entry `i` of `names` (the listing of settings.jpg_in_dir). A
// picture is decoded only when its outcome writes it, or for every ".jpg"
// entry when `decode_every_picture` is set. Never throws: every failure is
// returned in EntryResult::error. `record`, when given, receives the
// entry's values up to its line (see commit_entry); the call is then no
// longer safe to run beside another that shares the record.
EntryResult mark_entry(const RunSettings& settings,
                       const std::vector<std::string>& names, size_t i,
                       RunRecord* record = nullptr,
                       bool decode_every_picture = false);

// Prints, writes and counts `result` in the order the run promises: a
// notice copy's line before its file, a marked picture's file before its
// line, and the count last. Rethrows result.error after the lines that
// precede it; throws WriteError when the picture or the line cannot be
// written, before anything later happens. `record`, when given, receives
// jpg_out_file at the point of the run where it is set.
void commit_entry(const EntryResult& result, Console& console,
                  int64_t& total_draw_file, RunRecord* record = nullptr);

// The console lines of the run: "{}/{} {:20} <message>" and the summary.
std::string entry_line(size_t position, size_t num, std::string_view name,
                       std::string_view message);

}  // namespace quillbox

#endif  // QUILLBOX_RUN_ENTRY_H_
