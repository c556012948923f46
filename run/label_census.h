// The labels a run draws, most frequent first: what decides which labels
// get colours apart from each other (LabelColors::spread).
#ifndef QUILLBOX_RUN_LABEL_CENSUS_H_
#define QUILLBOX_RUN_LABEL_CENSUS_H_

#include <cstddef>
#include <string>
#include <vector>

#include "run/run_settings.h"

namespace quillbox {

// The labels of the boxes drawn on the marked pictures among the entries
// `indices` of `names` (the listing of settings.jpg_in_dir), by the number
// of such boxes, most first, ties in the labels' byte order; a box without
// label counts as "". Reads the annotations on up to `jobs` threads. An
// annotation that cannot be read counts for nothing: the pass reports it.
std::vector<std::string> labels_by_frequency(
    const RunSettings& settings, const std::vector<std::string>& names,
    const std::vector<size_t>& indices, int jobs);

// `settings` with its label colours, when it has any, spread over the
// most frequent labels that labels_by_frequency finds; unchanged without.
RunSettings with_run_colors(const RunSettings& settings,
                            const std::vector<std::string>& names,
                            const std::vector<size_t>& indices, int jobs);

}  // namespace quillbox

#endif  // QUILLBOX_RUN_LABEL_CENSUS_H_
