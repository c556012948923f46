/*
 * Tests the histogram and the per-label figures through their public calls. The histogram cases
 * cover the median beside exact bounds, accuracy over many values, a round trip through from_bins
 * followed by merge, and bins that must be refused. The last test feeds whole annotations to
 * LabelStatistics and reads the ranked rows back.
 */
#include "check/label_statistics.h"

#include <gtest/gtest.h>

namespace quillbox {
namespace {

CheckedObject object(std::optional<std::string> label, int width, int height) {
  CheckedObject o;
  // The box starts at (5, 7) rather than the origin, so a size taken from xmax or ymax alone would
  // show up as wrong.
  o.box = {5, 7, 5 + width, 7 + height, std::move(label)};
  return o;
}

TEST(ValueHistogram, MedianIsTheLowerMiddleValue) {
  struct Case {
    std::vector<uint64_t> values;
    // In the last case both large values share the bin whose 13 top bits are set, 2^51 - 1 below
    // UINT64_MAX. Index 1 falls in that bin, so its lower bound is the median.
    uint64_t min, median, max;
  } const kCases[] = {
      {{7}, 7, 7, 7},
      {{1, 9}, 1, 1, 9},
      {{5, 1, 9}, 1, 5, 9},
      {{4, 4, 4, 100, 0, 8191}, 0, 4, 8191},
      // Above 2^13 a value keeps its 13 leading bits: 8193 shares the bin
      // of 8192, while min and max stay exact.
      {{8193, 8193, 8193}, 8193, 8193, 8193},
      {{8192, 8193, 8195, 1u << 30}, 8192, 8192, 1u << 30},
      {{UINT64_MAX, UINT64_MAX - 1, 0},
       0,
       UINT64_MAX - (UINT64_MAX >> 13),
       UINT64_MAX},
  };
  for (const Case& c : kCases) {
    ValueHistogram h;
    for (uint64_t v : c.values) h.add(v);
    EXPECT_EQ(h.count(), c.values.size());
    EXPECT_EQ(h.min(), c.min);
    EXPECT_EQ(h.median(), c.median);
    EXPECT_EQ(h.max(), c.max);
  }
}

TEST(ValueHistogram, StaysSmallForMillionsOfDistinctValues) {
  ValueHistogram h;
  for (uint64_t v = 0; v < 3'000'000; ++v) h.add(v * 7919);
  EXPECT_EQ(h.count(), 3'000'000u);
  // The lower middle of 3,000,000 values has index 1,499,999, which makes 11,878,492,081. Its bin
  // starts 223,153 lower, within the 1,450,011 allowed below.
  const uint64_t exact = 1'499'999ull * 7919;
  EXPECT_LE(h.median(), exact);
  EXPECT_GT(h.median(), exact - exact / 8192);
}

TEST(ValueHistogram, MergedPartsAreTheWhole) {
  ValueHistogram whole, parts[3];
  for (uint64_t k = 0; k < 5000; ++k) {
    // The multiplier shares no factor with 100,000, so the 5000 values are distinct, scattered and
    // the same on every run. They fall on both sides of 2^13.
    const uint64_t value = (k * 2654435761u) % 100'000;
    whole.add(value);
    parts[k % 3].add(value);
  }
  ValueHistogram merged;
  for (const ValueHistogram& part : parts) {
    const auto copy = ValueHistogram::from_bins(
        {part.bins().begin(), part.bins().end()}, part.min(), part.max());
    // ASSERT rather than EXPECT, because the next line dereferences `copy`.
    ASSERT_TRUE(copy);
    merged.merge(*copy);
  }
  EXPECT_EQ(merged.bins(), whole.bins());
  EXPECT_EQ(merged.count(), whole.count());
  EXPECT_EQ(merged.min(), whole.min());
  EXPECT_EQ(merged.median(), whole.median());
  EXPECT_EQ(merged.max(), whole.max());
}

TEST(ValueHistogram, BinsThatAddCannotMakeAreRefused) {
  using Bins = std::vector<std::pair<uint64_t, uint64_t>>;
  struct Case {
    Bins bins;
    uint64_t min, max;
    // Whether from_bins accepts the case. The first one passes because 9001 lies in the bin of
    // 9000, which covers 9000 and 9001.
    bool taken;
  } const kCases[] = {
      {{{3, 1}, {9000, 2}}, 3, 9001, true},
      {{}, 0, 0, false},                      // no bins
      {{{3, 0}}, 3, 3, false},                // an empty bin
      {{{9, 1}, {3, 1}}, 3, 9, false},        // not increasing
      {{{8193, 1}}, 8193, 8193, false},       // 8193 is in the bin of 8192
      {{{3, 1}, {9, 1}}, 2, 9, false},        // min below its bin
      {{{3, 1}, {9000, 1}}, 3, 9002, false},  // max past its bin
      {{{3, 1}}, 4, 3, false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ValueHistogram::from_bins(c.bins, c.min, c.max).has_value(),
              c.taken)
        << c.min << ".." << c.max;
  }
}

TEST(LabelStatistics, CountsObjectsAndPicturesMostObjectsFirst) {
  LabelStatistics stats;
  stats.add({object("dog", 10, 20), object("cat", 1, 1), object("dog", 30, 2)});
  stats.add({object("cat", 3, 3), object(std::nullopt, 0, 4)});
  // An annotation without objects must add neither a label nor a picture.
  stats.add({});
  stats.add({object("dog", 20, 20)});
  const auto rows = stats.by_objects();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(*rows[0].first, "dog");
  EXPECT_EQ(rows[0].second->objects, 3u);
  // Two dogs share the first annotation, so three objects make two pictures.
  EXPECT_EQ(rows[0].second->pictures, 2u);
  EXPECT_EQ(rows[0].second->width.median(), 20u);
  EXPECT_EQ(rows[0].second->height.max(), 20u);
  EXPECT_EQ(rows[0].second->area.min(), 60u);
  // The dog areas are 200, 60 and 400, so the middle one is 200.
  EXPECT_EQ(rows[0].second->area.median(), 200u);
  EXPECT_EQ(*rows[1].first, "cat");
  EXPECT_EQ(rows[1].second->pictures, 2u);
  EXPECT_EQ(*rows[2].first, "");  // the empty name
  EXPECT_EQ(rows[2].second->area.max(), 0u);
}

}  // namespace
}  // namespace quillbox
