// The quillbox-merge command as a function: what its program's main runs,
// and what python3 -m quillbox.merge runs in its own process.
//
//   quillbox-merge lines FILE...     the shards' standard outputs
//   quillbox-merge reports FILE...   the shards' --report files
#ifndef QUILLBOX_MERGE_MERGE_COMMAND_H_
#define QUILLBOX_MERGE_MERGE_COMMAND_H_

namespace quillbox {

// Reads argv[1..argc-1], writes the whole run's lines or report to stdout
// and errors to stderr, and returns the exit status: 0, 1 when the files
// are not every shard of one run (or cannot be read, or stdout cannot be
// written), 2 for a bad command line. Sets no process-wide state.
int run_merge(int argc, char** argv);

}  // namespace quillbox

#endif  // QUILLBOX_MERGE_MERGE_COMMAND_H_
