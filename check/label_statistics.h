// Counts and box sizes per label, gathered entry by entry in memory that
// does not grow with the number of objects.
#ifndef QUILLBOX_CHECK_LABEL_STATISTICS_H_
#define QUILLBOX_CHECK_LABEL_STATISTICS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "check/annotation_check.h"

namespace quillbox {

// The distribution of non-negative whole numbers, as counts per value.
// Values below 2^13 are counted exactly; larger ones in bins that keep
// their 13 leading bits (a relative error below 1/8192), so that a
// histogram holds at most some 220,000 bins whatever it is given, and
// only as many as there are distinct bins among the values.
class ValueHistogram {
 public:
  void add(uint64_t value);
  uint64_t count() const { return count_; }
  // REQUIRES: count() > 0. Exact.
  uint64_t min() const { return min_; }
  uint64_t max() const { return max_; }
  // REQUIRES: count() > 0. The lower middle value (of 2n values, the
  // n-th smallest), exact below 2^13 and otherwise the lower bound of its
  // bin.
  uint64_t median() const;

  // The bins, lower bound -> count, increasing: what a report carries so
  // that histograms of parts of a dataset merge into the whole's exactly.
  const std::map<uint64_t, uint64_t>& bins() const { return bins_; }
  // Adds what `other` counted, as if its values had been added here.
  void merge(const ValueHistogram& other);
  // The histogram whose bins, min and max these are; nullopt when they
  // could not come from add(): a bound that is no bin's, a count of 0, a
  // min or max outside its bin's range, no bins.
  static std::optional<ValueHistogram> from_bins(
      const std::vector<std::pair<uint64_t, uint64_t>>& bins, uint64_t min,
      uint64_t max);

 private:
  std::map<uint64_t, uint64_t> bins_;  // lower bound of bin -> count
  uint64_t count_ = 0;
  uint64_t min_ = UINT64_MAX;
  uint64_t max_ = 0;
};

struct LabelFigures {
  uint64_t objects = 0;
  uint64_t pictures = 0;  // annotations holding the label at least once
  // Of the boxes as drawn: xmax - xmin, ymax - ymin and their product.
  ValueHistogram width;
  ValueHistogram height;
  ValueHistogram area;
};

class LabelStatistics {
 public:
  // Adds the objects of one annotation. An empty name counts under the
  // empty label "".
  void add(const std::vector<CheckedObject>& objects);
  // Adds the figures of `label` gathered elsewhere (another part of the
  // same dataset): counts summed, histograms merged.
  void merge(const std::string& label, const LabelFigures& figures);

  // Every label with its figures, most objects first, then by label
  // (bytewise). The pointers live as long as this object is unchanged.
  std::vector<std::pair<const std::string*, const LabelFigures*>> by_objects()
      const;
  size_t size() const { return labels_.size(); }

 private:
  struct Tally {
    LabelFigures figures;
    uint64_t last_annotation = 0;  // the add() call that counted it last
  };
  std::map<std::string, Tally> labels_;
  uint64_t annotation_ = 0;  // the number of add() calls
};

}  // namespace quillbox

#endif  // QUILLBOX_CHECK_LABEL_STATISTICS_H_
