// Merging the --report files of the shards of one run into the whole
// run's report.
#ifndef QUILLBOX_MERGE_REPORT_MERGE_H_
#define QUILLBOX_MERGE_REPORT_MERGE_H_

#include <string>
#include <vector>

#include "merge/shard_set.h"

namespace quillbox {

// The whole run's report, byte for byte as that run writes it but for its
// "arguments", which are the first file's without the shard: entries in
// listing order, findings in the order the whole run gives them, counts
// summed and label statistics, medians included, from the merged
// histograms. Which run a report is a shard of is read from its
// arguments (merge/shard_run.h). Throws MergeError naming the file when
// one is not a report, or the files are not every shard of one run, each
// once (merge/shard_set.h).
std::string merge_reports(const std::vector<ShardFile>& files);

}  // namespace quillbox

#endif  // QUILLBOX_MERGE_REPORT_MERGE_H_
