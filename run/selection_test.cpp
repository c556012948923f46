/*
 * Tests the reading of image sets and shards, and the chain of subsets that select_entries
 * applies. listing() builds a folder listing in which ".png" entries sit between the pictures, so
 * that listing positions and picture numbers drift apart, and names_of() turns chosen indices back
 * into names for comparison. The sample tests fix particular names, and the shard tests put the
 * parts together again and compare them with the unsharded choice.
 */
#include "run/selection.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include <gtest/gtest.h>

#include "base/error.h"
#include "tests/test_dataset.h"

namespace quillbox {
namespace {

using Ids = std::vector<std::string>;

// Covers both forms with one parser. In "000012 1 extra" the third field is ignored, while "-1"
// and "0" as second field drop the id.
TEST(ImageSet, BothFileForms) {
  struct Case {
    std::string text;
    Ids ids;
  } const kCases[] = {
      {"000005\n000007\n000009\n", {"000005", "000007", "000009"}},
      // No final line break, CRLF, blanks around, duplicates, blank lines.
      {"a\r\n\n  b  \r\n\ta\nc", {"a", "b", "c"}},
      // A per-class file: only "1" (or no second field) lists the id.
      {"000005 -1\n000007  1\n000009  0\n000012 1 extra\n000017\n",
       {"000007", "000012", "000017"}},
      {"", {}},
      {"\n \n", {}},
  };
  for (const Case& c : kCases) {
    const ImageSet set = parse_image_set(c.text, "x.txt");
    EXPECT_EQ(set.ids, c.ids) << c.text;
    EXPECT_EQ(set.name, "x.txt");
  }
}

TEST(ImageSet, ReadByNameOrPath) {
  EXPECT_EQ(image_set_path("voc", "val"), "voc/ImageSets/Main/val.txt");
  // A root that ends in '/' does not get a second one.
  EXPECT_EQ(image_set_path("voc/", "dog_val"),
            "voc/ImageSets/Main/dog_val.txt");
  EXPECT_EQ(image_set_path("voc", "./val.txt"), "./val.txt");

  const testing::TempDir dir;
  testing::write_file(dir.path() + "/mine.txt", "a\nb\n");
  // The path holds a '/', so the root "voc" plays no part, and the set is named by the path as
  // given.
  const ImageSet by_path = read_image_set("voc", dir.path() + "/mine.txt");
  EXPECT_EQ(by_path.name, dir.path() + "/mine.txt");
  EXPECT_EQ(by_path.ids, Ids({"a", "b"}));

  try {
    read_image_set(dir.path(), "val");
    FAIL() << "no error";
  } catch (const FileSystemError& e) {
    EXPECT_EQ(std::string(e.what()),
              dir.path() +
                  "/ImageSets/Main/val.txt: cannot read image set: No such "
                  "file or directory");
  }
  try {
    // The trailing '/' makes this a path to the folder itself, and the error must carry the
    // system's number for reading a folder.
    read_image_set("voc", dir.path() + "/");
    FAIL() << "no error";
  } catch (const FileSystemError& e) {
    EXPECT_EQ(e.error_number(), EISDIR);
  }
}

// A listing with ".jpg" entries p0..p(n-1) and other entries between.
std::vector<std::string> listing(int pictures) {
  // For 10 pictures this gives 14 entries: p0.jpg, p0.png, p1.jpg, p2.jpg, p3.jpg, p3.png and so
  // on, so p3.jpg is at index 4.
  std::vector<std::string> names;
  for (int k = 0; k < pictures; ++k) {
    const std::string stem = std::string("p").append(std::to_string(k));
    names.push_back(stem + ".jpg");
    if (k % 3 == 0) names.push_back(stem + ".png");
  }
  return names;
}

std::vector<std::string> names_of(const std::vector<std::string>& names,
                                  const std::vector<size_t>& indices) {
  std::vector<std::string> kept;
  for (const size_t i : indices) kept.push_back(names[i]);
  return kept;
}

// The ".png" entries do not use up steps: every fourth picture is p0, p4, p8. In the combined case
// the set first keeps p0, p3, p7, and every second of those is p0 and p7.
TEST(Selection, SubsetsKeepJpgEntriesInListingOrder) {
  const std::vector<std::string> names = listing(10);
  Selection every;
  every.every = 4;
  Selection listed;
  // The ids are out of listing order on purpose of the check: the result follows the listing.
  // "p3.png" matches nothing because ids are compared with base names.
  listed.image_set = ImageSet{"v.txt", {"p7", "p0", "p3", "zz", "p3.png"}};
  Selection both = listed;
  both.every = 2;
  struct Case {
    const Selection& selection;
    Ids kept;
  } const kCases[] = {
      {every, {"p0.jpg", "p4.jpg", "p8.jpg"}},
      {listed, {"p0.jpg", "p3.jpg", "p7.jpg"}},
      {both, {"p0.jpg", "p7.jpg"}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(names_of(names, select_entries(c.selection, names).indices),
              c.kept);
  }
  const SelectedEntries selected = select_entries(listed, names);
  EXPECT_EQ(selected.ids_without_picture, Ids({"zz", "p3.png"}));
  EXPECT_EQ(ids_without_picture_warning(selected, listed),
            "2 ids of v.txt have no picture, e.g. zz");
  // Removes "p3.png", leaving "zz" alone for the singular wording.
  listed.image_set->ids.pop_back();
  EXPECT_EQ(ids_without_picture_warning(select_entries(listed, names), listed),
            "1 id of v.txt has no picture, e.g. zz");

  // Without a subset the run takes the listing as it is, other entries
  // included.
  EXPECT_EQ(select_entries(Selection{}, names).indices.size(), names.size());
}

TEST(Selection, SampleDependsOnNamesAndSeedOnly) {
  const std::vector<std::string> names = listing(200);
  Selection sample;
  sample.sample = 20;
  const std::vector<size_t> indices = select_entries(sample, names).indices;
  EXPECT_TRUE(std::is_sorted(indices.begin(), indices.end()));
  const Ids first = names_of(names, indices);
  ASSERT_EQ(first.size(), 20u);
  EXPECT_EQ(names_of(names, select_entries(sample, names).indices), first);
  for (const std::string& name : first) EXPECT_TRUE(name.ends_with(".jpg"));

  // Another listing order of the same names gives the same pictures.
  std::vector<std::string> reversed(names.rbegin(), names.rend());
  const Ids again =
      names_of(reversed, select_entries(sample, reversed).indices);
  // Compared as sets, because the indices follow the reversed listing and the names come out in
  // another order.
  EXPECT_EQ(std::set<std::string>(again.begin(), again.end()),
            std::set<std::string>(first.begin(), first.end()));

  // The documented keys, computed apart from this code, choose these.
  EXPECT_EQ(Ids(first.begin(), first.begin() + 3),
            Ids({"p0.jpg", "p3.jpg", "p16.jpg"}));

  sample.seed = 1;
  const Ids other = names_of(names, select_entries(sample, names).indices);
  EXPECT_EQ(Ids(other.begin(), other.begin() + 3),
            Ids({"p2.jpg", "p5.jpg", "p6.jpg"}));

  sample.sample = 1000;
  // More than there are, so the 200 pictures remain, out of 267 entries in the listing.
  EXPECT_EQ(select_entries(sample, names).indices.size(), 200u);
}

// A shard needs two plain decimal numbers around one '/'. "1/3/3" fails because the text after the
// first '/' is "3/3", and the last case because its count does not fit in 64 bits.
TEST(Shard, ParsesKOfNOnly) {
  struct Case {
    const char* text;
    std::optional<std::pair<uint64_t, uint64_t>> shard;
  } const kCases[] = {
      {"1/3", {{1, 3}}},
      {"3/3", {{3, 3}}},
      {"1/1", {{1, 1}}},
      {"12/5011", {{12, 5011}}},
      {"0/3", {}},
      {"4/3", {}},
      {"a/b", {}},
      {"1/0", {}},
      {"0/0", {}},
      {"", {}},
      {"1", {}},
      {"1/", {}},
      {"/3", {}},
      {"+1/3", {}},
      {"-1/3", {}},
      {" 1/3", {}},
      {"1/3 ", {}},
      {"1/3/3", {}},
      {"1/99999999999999999999", {}},
  };
  for (const Case& c : kCases) {
    const std::optional<Shard> shard = parse_shard(c.text);
    ASSERT_EQ(shard.has_value(), c.shard.has_value()) << c.text;
    if (shard) {
      EXPECT_EQ(std::make_pair(shard->index, shard->count), *c.shard) << c.text;
    }
  }
}

TEST(Shard, ShardsSplitWhatTheSubsetsKeepByListingPosition) {
  const std::vector<std::string> names = listing(20);
  // With 1 no subset applies and the 27 entries of the listing are split, ".png" ones included;
  // with 2 only the 10 kept pictures are.
  for (const size_t every : {1, 2}) {
    Selection whole;
    whole.every = every;
    // Without a subset, the other entries too.
    const std::vector<size_t> expected = select_entries(whole, names).indices;
    std::vector<size_t> together;
    for (uint64_t k = 1; k <= 3; ++k) {
      Selection shard = whole;
      shard.shard = Shard{k, 3};
      for (const size_t i : select_entries(shard, names).indices) {
        // The remainder is taken of the listing index, also when a subset has left gaps.
        EXPECT_EQ(i % 3, k - 1) << names[i];
        together.push_back(i);
      }
    }
    std::sort(together.begin(), together.end());
    // Equality after sorting shows both that no entry is lost and that none is taken twice.
    EXPECT_EQ(together, expected) << "every " << every;
  }
  // More shards than entries: the last ones take none.
  Selection last;
  // Shard 40 of 40 would take index 39, beyond the 27 entries.
  last.shard = Shard{40, 40};
  EXPECT_TRUE(select_entries(last, names).indices.empty());
}

}  // namespace
}  // namespace quillbox
