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
  return 32 * static_cast<size_t>(std::max(jobs, 1));
}

// Commits go in listing order, so while the entry next to commit is a
// slow picture every other thread keeps finishing pictures that wait for
// it. On photos of mixed sizes (one of 12 megapixels in twenty, taking
// ten times the average) the others need room for about as many pictures
// as that one takes average ones: six per job left 15 threads at 1.37
// of the time that scheduling with no bound would take, sixteen at 1.02.
// All but one per job wait as encoded bytes, which the budget counts.
size_t pictures_in_flight_limit(int jobs) {
  return 16 * static_cast<size_t>(std::max(jobs, 1));
}

}  // namespace quillbox
