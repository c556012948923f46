// Merging the standard outputs of the shards of one marking run, each
// ended by its --shard-trailer line, into the whole run's.
#ifndef QUILLBOX_MERGE_LINE_MERGE_H_
#define QUILLBOX_MERGE_LINE_MERGE_H_

#include <string>
#include <vector>

#include "merge/shard_set.h"

namespace quillbox {

// The whole run's standard output: every entry line in listing order,
// then the summary with the sum of the shards' counts; the trailers are
// left out. Throws MergeError naming the file when one is not a complete
// shard's output (no trailer: it failed, is still running, or ran without
// --shard-trailer), or the files are not every shard of one run, each once
// (merge/shard_set.h).
std::string merge_lines(const std::vector<ShardFile>& files);

}  // namespace quillbox

#endif  // QUILLBOX_MERGE_LINE_MERGE_H_
