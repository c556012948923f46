// Runs the per-entry work of a pass on worker threads ahead of a single
// committer, so that the pass uses every core while its console lines and
// files come out exactly as one thread would produce them, and its
// pictures in flight stay within a memory budget.
#ifndef QUILLBOX_RUN_PARALLEL_PASS_H_
#define QUILLBOX_RUN_PARALLEL_PASS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "run/entry.h"
#include "run/memory_budget.h"
#include "run/picture_gate.h"

namespace quillbox {

// Decides one entry; called concurrently from worker threads, so it must
// have no side effects. An exception it throws is turned into the
// result's error. Before it decodes a picture it calls
// gate.before_decode(), which may wait for room in the memory budget.
using GatedDecideEntry =
    std::function<EntryResult(size_t index, PictureGate& gate)>;
using DecideEntry = std::function<EntryResult(size_t index)>;
// Prints, writes and counts one result; called on the calling thread only.
using CommitEntry = std::function<void(const EntryResult& result)>;

struct PassOptions {
  int jobs = 1;
  // Bytes that the pictures in flight may take at once: each from before
  // its decode (the cost its gate is given) to the commit of its encoded
  // bytes. A picture costlier than this is decoded beside no other.
  int64_t memory_budget = std::numeric_limits<int64_t>::max();
  // Called once, on the calling thread just before the commit of the
  // first entry in listing order whose picture costs more than the whole
  // memory_budget, with that cost: the same call for every `jobs`.
  std::function<void(int64_t cost)> on_picture_above_budget = nullptr;
};

// The most entries run_pass holds at once for `jobs` jobs, counting from
// the start of an entry's decide to the end of its commit.
size_t in_flight_limit(int jobs);
// The most of those that are being decided or hold an encoded picture
// (EntryResult::jpeg not empty): the entries that may cost memory.
size_t pictures_in_flight_limit(int jobs);

// Calls decide(i, gate) for i in [0, count) and commit() with each result
// in increasing i, commit always on the calling thread. With jobs <= 1
// everything runs on the calling thread, one entry after the other, and
// the gate never waits (one picture is in flight at a time); otherwise jobs - 1
// worker threads, and the calling thread whenever its next commit is not ready,
// decide entries ahead of the commits, never more than in_flight_limit(jobs) at
// once, never more than pictures_in_flight_limit(jobs) of those costing memory,
// and their pictures within the memory budget, whatever `count` is. An entry
// whose decide fails while others may be in flight (for want of memory, say) is
// decided again alone, once every entry before it is committed and no other
// picture is being decoded; only that result counts, so the results are those
// of one job, failures included. A result that carries an error is the last one
// committed: once commit has seen it (commit is expected to rethrow it;
// run_pass does if commit does not) or once commit throws, no later entry is
// committed, the workers take no new entry, and run_pass joins them and
// rethrows.
void run_pass(size_t count, const PassOptions& options,
              const GatedDecideEntry& decide, const CommitEntry& commit);
// The same for a decide that decodes nothing the budget should count.
void run_pass(size_t count, int jobs, const DecideEntry& decide,
              const CommitEntry& commit);

}  // namespace quillbox

#endif  // QUILLBOX_RUN_PARALLEL_PASS_H_
