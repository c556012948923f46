// Which run a shard belongs to, read from the arguments it was run with:
// the command's (after its name), or a Python call's as its report
// records them ("DATASET", "keyword=value", ...). Shards of one run differ
// only in K and in the options that change nothing they print or write
// (-j, --memory, --report, --progress, --html, --shard-trailer).
#ifndef QUILLBOX_MERGE_SHARD_RUN_H_
#define QUILLBOX_MERGE_SHARD_RUN_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "run/label_lock.h"
#include "run/selection.h"

namespace quillbox {

struct ShardRun {
  Shard shard;  // 1/1 when no shard was asked for
  // Equal for the shards of one run and only for them: the dataset as
  // given, the positional arguments and every other option with its
  // value, in one order.
  std::string run_key;
  // The run key without the dataset: equal for the runs that write alike
  // into one folder, however each names the dataset.
  std::string options_key;
  // The arguments without the shard option: those of the whole run.
  std::vector<std::string> whole_run_arguments;
};

// Reads arguments that the command (or a Python call) took. Throws
// ArgumentError for a shard value it does not take.
ShardRun read_shard_run(std::span<const std::string> arguments);

// The owner of the output folder's lock (run/label_lock.h) for a run
// with `arguments`: runs that write alike share the lock (the shards of
// one run). Its options are the arguments on one line, quoted where
// they hold spaces or quotes. Throws as read_shard_run() does.
LockOwner label_lock_owner(std::span<const std::string> arguments);

// 16 hex digits that stand for `run_key` in a shard's trailer line.
std::string run_fingerprint(std::string_view run_key);

// The long names of the options whose value may differ between the shards
// of one run, --shard included (its K).
std::span<const char* const> shard_free_options();

}  // namespace quillbox

#endif  // QUILLBOX_MERGE_SHARD_RUN_H_
