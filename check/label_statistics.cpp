/*
 * Gathers object counts, picture counts and box-size histograms per label, one annotation at a
 * time. Each box's width, height and area go into histograms that merge large values into bins,
 * and medians are read back by walking those bins in ascending order.
 */
#include "check/label_statistics.h"

#include <algorithm>
#include <bit>

namespace quillbox {
namespace {

constexpr int kExactBits = 13;

// 8193 is 14 bits wide, so one low bit is cleared and it lands in bin 8192; 8191 has 13 bits and
// stays as it is.
uint64_t bin_of(uint64_t value) {
  const int width = std::bit_width(value);
  if (width <= kExactBits) return value;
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
  const uint64_t wanted = (count_ - 1) / 2;  // index of the lower middle
  uint64_t seen = 0;
  for (const auto& [value, count] : bins_) {
    seen += count;
    // A bin's lower bound can lie below every value added: three times 8193 is stored under 8192,
    // and the clamp brings the median back to 8193.
    if (seen > wanted) return std::clamp(value, min_, max_);
  }
  return max_;
}

void LabelStatistics::add(const std::vector<CheckedObject>& objects) {
  // Advanced before the loop, so the first annotation is 1 and differs from the 0 a new tally
  // starts with.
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
    // Widened before subtracting, since the difference of two ints may not fit an int.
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
