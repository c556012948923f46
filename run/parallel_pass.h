// Runs the per-entry work of a pass on worker threads ahead of a single
// committer, so that the pass uses every core while its console lines and
// files come out exactly as one thread would produce them.
#ifndef QUILLBOX_RUN_PARALLEL_PASS_H_
#define QUILLBOX_RUN_PARALLEL_PASS_H_

#include <cstddef>
#include <functional>

#include "run/entry.h"

namespace quillbox {

// Decides one entry; called concurrently from worker threads, so it must
// have no side effects. An exception it throws is turned into the
// result's error.
using DecideEntry = std::function<EntryResult(size_t index)>;
// Prints, writes and counts one result; called on the calling thread only.
using CommitEntry = std::function<void(const EntryResult& result)>;

// The most entries run_pass holds at once for `jobs` jobs, counting from
// the start of an entry's decide to the end of its commit.
size_t in_flight_limit(int jobs);
// The most of those that are being decided or hold an encoded picture
// (EntryResult::jpeg not empty): the entries that cost memory.
size_t pictures_in_flight_limit(int jobs);

// Calls decide(i) for i in [0, count) and commit() with each result in
// increasing i, commit always on the calling thread. With jobs <= 1
// everything runs on the calling thread, one entry after the other;
// otherwise jobs - 1 worker threads, and the calling thread whenever its
// next commit is not ready, decide entries ahead of the commits, never
// more than in_flight_limit(jobs) at once and never more than
// pictures_in_flight_limit(jobs) of those costing memory, whatever
// `count` is.
// A result that carries an error is the last one committed: once commit
// has seen it (commit is expected to rethrow it; run_pass does if commit
// does not) or once commit throws, no later entry is committed, the
// workers take no new entry, and run_pass joins them and rethrows.
void run_pass(size_t count, int jobs, const DecideEntry& decide,
              const CommitEntry& commit);

}  // namespace quillbox

#endif  // QUILLBOX_RUN_PARALLEL_PASS_H_
