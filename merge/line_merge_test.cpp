/*
 * Checks the shard trailer's round trip and the merging of shard outputs, both the merged text and
 * the exact message for each refusal. The merge tests start from the same three small shards,
 * which three_shards() builds afresh, and alter one thing in them.
 */
#include "merge/line_merge.h"

#include <gtest/gtest.h>

#include "merge/shard_trailer.h"

namespace quillbox {
namespace {

constexpr char kRun[] = "0123456789abcdef";

// Adds the line break that shard_trailer_line() leaves out, so the result can end a shard's text
// as it is.
std::string trailer(uint64_t k, uint64_t n, uint64_t listing,
                    const char* run = kRun) {
  return shard_trailer_line({{k, n}, listing, run}) + "\n";
}

TEST(ShardTrailer, ReadsWhatItWrites) {
  const std::string line = trailer(3, 16, 6300);
  EXPECT_EQ(line, "shard 3/16, listing 6300, run 0123456789abcdef\n");
  // The parser takes the line without its break, hence the shortened copy.
  const auto read = parse_shard_trailer(line.substr(0, line.size() - 1));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->shard.index, 3u);
  EXPECT_EQ(read->shard.count, 16u);
  EXPECT_EQ(read->listing, 6300u);
  EXPECT_EQ(read->run, kRun);
  // In turn: an index above the count, a run one digit short, a listing that is no number, and a
  // summary line in place of a trailer.
  for (const char* bad :
       {"shard 4/3, listing 5, run 0123456789abcdef",
        "shard 1/3, listing 5, run 0123456789abcde",
        "shard 1/3, listing x, run 0123456789abcdef", "total draw files: 3"}) {
    EXPECT_FALSE(parse_shard_trailer(bad)) << bad;
  }
}

// Three shards of a listing of 7: positions 1, 4, 7 / 2, 5 / 3, 6, with
// a name that holds a line break at 5.
std::vector<ShardFile> three_shards() {
  // The third shard has a summary and trailer but no entry lines, so it also covers a file of just
  // the four closing lines.
  return {
      {"s1",
       "1/7 a  draw labels\n4/7 d  missing xml.\n7/7 g  draw labels\n"
       "\ntotal draw files: 2\n\n" +
           trailer(1, 3, 7)},
      {"s2",
       "2/7 b  draw labels\n5/7 e\nf  no labels\n"
       "\ntotal draw files: 1\n\n" +
           trailer(2, 3, 7)},
      {"s3", "\ntotal draw files: 0\n\n" + trailer(3, 3, 7)},
  };
}

TEST(LineMerge, GivesTheEntryLinesInListingOrderAndTheSummedSummary) {
  std::vector<ShardFile> files = three_shards();
  // Hands the files over in the order 3, 2, 1, so the expected order can only come from sorting by
  // position.
  std::swap(files[0], files[2]);
  // The counts add up as 2 + 1 + 0 = 3. Positions 3 and 6 have no line in any shard, and the merge
  // leaves them out without complaint. The name with a line break keeps its second line right
  // after its first.
  EXPECT_EQ(merge_lines(files),
            "1/7 a  draw labels\n2/7 b  draw labels\n4/7 d  missing xml.\n"
            "5/7 e\nf  no labels\n7/7 g  draw labels\n"
            "\ntotal draw files: 3\n\n");
}

// Messages are compared in full, so a change of wording in the merge must be repeated here. In the
// last case position 2 fails for shard 3/3 because (2 - 1) % 3 is 1, not 2.
TEST(LineMerge, RefusesFilesThatAreNotEveryShardOfOneRunOnce) {
  struct Case {
    const char* what;
    size_t file;  // replaced, or appended when past the end
    std::string text;
    const char* message;
  } const kCases[] = {
      {"cut short", 1, "2/7 b  draw labels\n",
       "s2: no shard line at its end: did that shard complete, and run with "
       "--shard-trailer?"},
      {"without trailer", 2, "\ntotal draw files: 0\n\n",
       "s3: no shard line at its end: did that shard complete, and run with "
       "--shard-trailer?"},
      {"doubled", 2, "\ntotal draw files: 0\n\n" + trailer(2, 3, 7),
       "shard 2/3 given twice: s2 and s3"},
      {"another N", 2, "\ntotal draw files: 0\n\n" + trailer(3, 4, 7),
       "s3: shard 3/4 of another run than s1: of 4 shards, not 3"},
      {"another listing", 2, "\ntotal draw files: 0\n\n" + trailer(3, 3, 8),
       "s3: shard 3/3 of another run than s1: a listing of 8 entries, not 7"},
      {"another run", 2,
       "\ntotal draw files: 0\n\n" + trailer(3, 3, 7, "fedcba9876543210"),
       "s3: shard 3/3 of another run than s1: another dataset or other "
       "options (run fedcba9876543210, not 0123456789abcdef)"},
      {"not its position", 2,
       "2/7 b  draw labels\n\ntotal draw files: 0\n\n" + trailer(3, 3, 7),
       "s3:1: position 2 is not one of shard 3/3's, in order"},
  };
  for (const Case& c : kCases) {
    std::vector<ShardFile> files = three_shards();
    // Only the text changes; the path stays, which is why the messages still name s1, s2 or s3.
    files[c.file].text = c.text;
    try {
      merge_lines(files);
      ADD_FAILURE() << c.what;
    } catch (const MergeError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.what;
    }
  }
  std::vector<ShardFile> files = three_shards();
  // Takes out the middle shard, so that the gap lies between two files that are given.
  files.erase(files.begin() + 1);
  EXPECT_THROW(
      {
        try {
          merge_lines(files);
        } catch (const MergeError& e) {
          EXPECT_STREQ(e.what(), "shard 2/3 missing: 2 of 3 given");
          // Thrown again after the message check so that EXPECT_THROW sees it too; a merge that
          // throws nothing fails there.
          throw;
        }
      },
      MergeError);
}

}  // namespace
}  // namespace quillbox
