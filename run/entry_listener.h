// How a caller follows a run entry by entry: a report, a page, a progress
// display or a host binding hangs on the pass here instead of in it.
#ifndef QUILLBOX_RUN_ENTRY_LISTENER_H_
#define QUILLBOX_RUN_ENTRY_LISTENER_H_

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "run/entry.h"

namespace quillbox {

// One entry as the run has committed it. The references live only for the
// call that receives it.
struct CommittedEntry {
  size_t index;              // in the listing; its line shows index + 1
  size_t num;                // the listing's size
  const std::string& entry;  // the listing's name of the entry
  // What the entry came to: kind, base name, line, output path (empty when
  // nothing was written), the boxes, the picture's size when decoded, and
  // the trace when the run asked for traces.
  const EntryResult& result;
  int64_t total_draw_file;  // the count of marked pictures, this one included
  bool line_written;        // the entry's console line was written
  // What ends the run at this entry (result.error, or the failure to write
  // its line or file); null when the entry was committed whole.
  std::exception_ptr error;
};

// Called by the pass on the thread that called it, never concurrently,
// whatever the number of jobs. An exception a call throws ends the run
// like an entry's error: no later call is made, the summary is not
// printed, and the exception leaves the pass.
class EntryListener {
 public:
  virtual ~EntryListener() = default;
  // The picture folder is listed, before any entry is committed.
  virtual void listed(const std::vector<std::string>& /*names*/) {}
  // Right after listed(): the listing indices, increasing, of the entries
  // the pass takes (RunOptions::selection), which are those committed()
  // is called for.
  virtual void selected(const std::vector<size_t>& /*indices*/) {}
  // Once for every entry taken, in listing order, skipped entries
  // included, after its line and file are out; for the entry that ends the
  // run, with `error` set, after whatever of it was printed or written and
  // before that error leaves the pass. No entry after it is committed.
  virtual void committed(const CommittedEntry& entry) = 0;
  // The summary is printed; the pass returns `total_draw_file` next.
  virtual void finished(int64_t /*total_draw_file*/) {}
};

}  // namespace quillbox

#endif  // QUILLBOX_RUN_ENTRY_LISTENER_H_
