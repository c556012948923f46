// What the two merges share: the shard files given, and the check that
// they are every shard of one run, each once.
#ifndef QUILLBOX_MERGE_SHARD_SET_H_
#define QUILLBOX_MERGE_SHARD_SET_H_

#include <string>
#include <vector>

#include "base/error.h"
#include "run/selection.h"

namespace quillbox {

// The shards given are not one whole run: the message names the files.
class MergeError : public Error {
 public:
  using Error::Error;
};

// One shard's output, as a file named on the command line.
struct ShardFile {
  std::string path;
  std::string text;
};

// Throws MergeError naming the files when a shard K/N is given twice or
// one of 1/N..N/N is missing. REQUIRES: `shards[i]` is the shard of
// `files[i]`, and all have the same N.
void check_every_shard_once(const std::vector<ShardFile>& files,
                            const std::vector<Shard>& shards);

// "3/16".
std::string shard_name(const Shard& shard);

}  // namespace quillbox

#endif  // QUILLBOX_MERGE_SHARD_SET_H_
