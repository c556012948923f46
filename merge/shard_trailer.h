// The line that --shard-trailer adds at the end of a shard's standard
// output, after the summary, once the shard has completed:
//
//   shard 3/16, listing 6300, run 1c4f0e2a9b7d3e55
//
// K/N, the size of the picture folder's listing that every shard of one
// run must see, and the fingerprint of the run's dataset and options
// (run_fingerprint, merge/shard_run.h). quillbox-merge reads it to tell a
// missing, doubled or foreign shard.
#ifndef QUILLBOX_MERGE_SHARD_TRAILER_H_
#define QUILLBOX_MERGE_SHARD_TRAILER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "feature/feature.h"
#include "run/selection.h"

namespace quillbox {

struct ShardTrailer {
  Shard shard;
  uint64_t listing = 0;
  std::string run;  // 16 hex digits
};

std::string shard_trailer_line(const ShardTrailer& trailer);
// The trailer that `line` (without its line break) is; nullopt when it is
// none.
std::optional<ShardTrailer> parse_shard_trailer(std::string_view line);

// A part of the pass that learns the listing's size, for the trailer.
class ListingSizeFeature : public Feature {
 public:
  void listed(const std::vector<std::string>& names) override {
    size_ = names.size();
  }
  void committed(const CommittedEntry&, EntryData*) override {}
  uint64_t size() const { return size_; }

 private:
  uint64_t size_ = 0;
};

}  // namespace quillbox

#endif  // QUILLBOX_MERGE_SHARD_TRAILER_H_
