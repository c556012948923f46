/*
 * Gathers per-label counts and box sizes. LabelStatistics::add feeds each object's width, height
 * and area into the histograms of its label, and by_objects ranks the labels. ValueHistogram keeps
 * counts per bin with exact bounds beside them; merge and from_bins let histograms built apart be
 * joined, and rely on bin_of giving the same bins everywhere.
 */
#include "check/label_statistics.h"

#include <algorithm>
#include <bit>
#include <iterator>

namespace quillbox {
namespace {

constexpr int kExactBits = 13;

uint64_t bin_of(uint64_t value) {
  const int width = std::bit_width(value);
  if (width <= kExactBits) return value;
  // For 9001, 14 bits wide, the shift is 1 and the bin 9000. A bin's lower bound maps to itself,
  // which from_bins uses as its test.
  const int shift = width - kExactBits;
  return (value >> shift) << shift;
}

}  // namespace

void ValueHistogram::add(uint64_t value) {
  ++bins_[bin_of(value)];
  ++count_;
  min_ = std::min(min_, value);
  max_ = std::max(max_, value);
}

uint64_t ValueHistogram::median() const {
  // Six values give index 2, the third smallest. A count of 0 would wrap, hence the precondition.
  const uint64_t wanted = (count_ - 1) / 2;  // index of the lower middle
  uint64_t seen = 0;
  for (const auto& [value, count] : bins_) {
    seen += count;
    // A bin's lower bound can lie below every value added: for 8193 alone the bin is 8192, and the
    // clamp restores 8193.
    if (seen > wanted) return std::clamp(value, min_, max_);
  }
  return max_;
}

void ValueHistogram::merge(const ValueHistogram& other) {
  for (const auto& [bin, count] : other.bins_) bins_[bin] += count;
  count_ += other.count_;
  // An empty `other` changes nothing, since its bounds are still the starting extremes.
  min_ = std::min(min_, other.min_);
  max_ = std::max(max_, other.max_);
}

std::optional<ValueHistogram> ValueHistogram::from_bins(
    const std::vector<std::pair<uint64_t, uint64_t>>& bins, uint64_t min,
    uint64_t max) {
  if (bins.empty() || min > max) return std::nullopt;
  ValueHistogram histogram;
  for (const auto& [bin, count] : bins) {
    const bool increasing = histogram.bins_.empty() ||
                            bin > std::prev(histogram.bins_.end())->first;
    // The last test catches a total that wraps past 64 bits.
    if (count == 0 || bin_of(bin) != bin || !increasing ||
        histogram.count_ + count < histogram.count_) {
      return std::nullopt;
    }
    histogram.bins_.emplace_hint(histogram.bins_.end(), bin, count);
    histogram.count_ += count;
  }
  // min and max lie in the first and the last bin.
  if (bin_of(min) != histogram.bins_.begin()->first ||
      bin_of(max) != std::prev(histogram.bins_.end())->first) {
    return std::nullopt;
  }
  histogram.min_ = min;
  histogram.max_ = max;
  return histogram;
}

void LabelStatistics::merge(const std::string& label,
                            const LabelFigures& figures) {
  LabelFigures& mine = labels_[label].figures;
  mine.objects += figures.objects;
  // Pictures are summed, so an annotation must not have been counted on both sides.
  mine.pictures += figures.pictures;
  mine.width.merge(figures.width);
  mine.height.merge(figures.height);
  mine.area.merge(figures.area);
}

void LabelStatistics::add(const std::vector<CheckedObject>& objects) {
  // Counting starts at 1, so the 0 of a new Tally never passes for the current annotation.
  ++annotation_;
  for (const CheckedObject& object : objects) {
    const LabeledBox& box = object.box;
    Tally& tally = labels_[box.label_name.value_or("")];
    LabelFigures& figures = tally.figures;
    ++figures.objects;
    if (tally.last_annotation != annotation_) {
      tally.last_annotation = annotation_;
      ++figures.pictures;
    }
    // Widened before subtracting to avoid int overflow. The corners must be in order, as a
    // negative difference would become a huge value.
    const uint64_t width =
        static_cast<uint64_t>(int64_t{box.xmax} - int64_t{box.xmin});
    const uint64_t height =
        static_cast<uint64_t>(int64_t{box.ymax} - int64_t{box.ymin});
    figures.width.add(width);
    figures.height.add(height);
    figures.area.add(width * height);
  }
}

std::vector<std::pair<const std::string*, const LabelFigures*>>
LabelStatistics::by_objects() const {
  std::vector<std::pair<const std::string*, const LabelFigures*>> rows;
  rows.reserve(labels_.size());
  for (const auto& [label, tally] : labels_) {
    rows.emplace_back(&label, &tally.figures);
  }
  // The map yields labels in bytewise order, and the stable sort keeps that order among equal
  // counts.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return a.second->objects > b.second->objects;
  });
  return rows;
}

}  // namespace quillbox
