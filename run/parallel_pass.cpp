#include "run/parallel_pass.h"

#include <algorithm>

namespace quillbox {

// Enough for a picture of 12 megapixels decoded, which most photographs
// are within, and a quarter of the budget over all threads at most.
int64_t decode_buffer_share(int64_t memory_budget, int jobs) {
  constexpr int64_t kMost = int64_t{64} << 20;
  return std::min(kMost, memory_budget / 4 / std::max(jobs, 1));
}

// Entries that print a line and write nothing cost next to no memory:
// letting them run far ahead keeps every thread busy when they alternate
// with pictures, as in a dataset with many missing annotations.
size_t in_flight_limit(int jobs) {
  return 16 * static_cast<size_t>(std::max(jobs, 1));
}

// Six per job: commits go in listing order, so every thread waits on
// the slowest picture in flight; while the calling thread decides one of
// its own, or a worker is descheduled, the others must have room to keep
// finishing pictures that wait for their commit. Four per job measurably
// stalled a loaded machine; more gained nothing. All but one per job
// wait as encoded bytes, not as decoded pictures.
size_t pictures_in_flight_limit(int jobs) {
  return 6 * static_cast<size_t>(std::max(jobs, 1));
}

}  // namespace quillbox
