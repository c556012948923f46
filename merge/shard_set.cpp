/*
 * Checks that the shards given are 1/N to N/N, each once, and writes shard names as K/N. N is
 * taken from the first shard, so callers must have compared the counts before, as merge_reports()
 * does.
 */
#include "merge/shard_set.h"

#include <map>

namespace quillbox {

std::string shard_name(const Shard& shard) {
  return std::to_string(shard.index) + "/" + std::to_string(shard.count);
}

void check_every_shard_once(const std::vector<ShardFile>& files,
                            const std::vector<Shard>& shards) {
  std::map<uint64_t, size_t> file_of;  // K -> its first file
  for (size_t i = 0; i < shards.size(); ++i) {
    // On a repeated K, emplace() changes nothing and gives the entry already there, so the message
    // can name both files.
    const auto [found, taken] = file_of.emplace(shards[i].index, i);
    if (!taken) {
      throw MergeError(std::string("shard ") + shard_name(shards[i]) +
                       " given twice: " + files[found->second].path + " and " +
                       files[i].path);
    }
  }
  const uint64_t count = shards.empty() ? 0 : shards.front().count;
  std::string missing;
  uint64_t missing_count = 0;
  for (uint64_t k = 1; k <= count; ++k) {
    if (file_of.count(k) != 0) continue;
    // The message lists ten at most: with 12 missing it names ten, then "and 2 more".
    if (++missing_count <= 10) {
      missing += (missing.empty() ? "" : ", ") + shard_name({k, count});
    }
  }
  if (missing_count == 0) return;
  if (missing_count > 10) {
    missing +=
        std::string(" and ") + std::to_string(missing_count - 10) + " more";
  }
  throw MergeError(std::string(missing_count == 1 ? "shard " : "shards ") +
                   missing + " missing: " + std::to_string(files.size()) +
                   std::string(" of ") + std::to_string(count) + " given");
}

}  // namespace quillbox
