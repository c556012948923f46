/*
 * Checks through read_shard_run() which differences in the arguments keep the run key and which
 * change it, how the shard is taken out of the whole run's arguments, and which shard values are
 * refused. The last tests tie the free options to the option table and fix the fingerprint's form.
 */
#include "merge/shard_run.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.h"
#include "options/option_table.h"

namespace quillbox {
namespace {

using Words = std::vector<std::string>;

ShardRun read(const Words& words) { return read_shard_run(words); }

TEST(ReadShardRun, ShardsOfOneRunDifferOnlyInKAndOptionsThatChangeNothing) {
  const ShardRun first = read({"--shard", "1/4", "-j", "8", "--report",
                               "r/1.json", "--every", "2", "voc", "dog"});
  EXPECT_EQ(first.shard.index, 1u);
  EXPECT_EQ(first.shard.count, 4u);
  // The first varies how options are joined and adds "--", the second adds free flags and a memory
  // limit, and in the third the later --every 2 overrides the 5.
  const Words same_run[] = {
      {"--every=2", "-j2", "--shard=3/4", "--report", "r/3.json", "--", "voc",
       "dog"},
      {"--progress", "--shard-trailer", "--every", "2", "--shard", "2/4",
       "--memory", "1G", "--html", "voc", "dog"},
      {"--every", "5", "--every", "2", "--shard", "4/4", "voc", "dog"},
  };
  for (const Words& words : same_run) {
    EXPECT_EQ(read(words).run_key, first.run_key) << words[0];
  }
  // Each differs from the first run in one respect: a label, an option's value, the dataset, an
  // added option or a further positional argument.
  const Words other_runs[] = {
      {"--shard", "1/4", "--every", "2", "voc", "cat"},
      {"--shard", "1/4", "--every", "3", "voc", "dog"},
      {"--shard", "1/4", "--every", "2", "voc2", "dog"},
      {"--shard", "1/4", "--every", "2", "--colors", "auto", "voc", "dog"},
      {"--shard", "1/4", "--every", "2", "voc", "dog", "false"},
  };
  for (const Words& words : other_runs) {
    EXPECT_NE(read(words).run_key, first.run_key) << words.back();
  }
}

TEST(ReadShardRun, WholeRunArgumentsLeaveTheShardOut) {
  EXPECT_EQ(read({"--shard", "2/3", "-j4", "voc"}).whole_run_arguments,
            (Words{"-j4", "voc"}));
  EXPECT_EQ(read({"--shard=2/3", "--", "voc"}).whole_run_arguments,
            (Words{"--", "voc"}));
  // No value is missing here, because reading options stopped at "voc"; the shard stays the
  // default 1/1.
  const ShardRun none = read({"voc", "--shard"});  // a label, after DATASET
  EXPECT_EQ(none.shard.count, 1u);
  EXPECT_EQ(none.whole_run_arguments, (Words{"voc", "--shard"}));
}

TEST(ReadShardRun, ReadsAPythonCallAsItsReportRecordsIt) {
  const ShardRun run =
      read({"/data/voc", "labels=['dog']", "draw_other=True",
            "export_empty=True", "jobs=4", "shard=(2, 16)", "report='r.json'"});
  EXPECT_EQ(run.shard.index, 2u);
  EXPECT_EQ(run.shard.count, 16u);
  EXPECT_EQ(run.whole_run_arguments,
            (Words{"/data/voc", "labels=['dog']", "draw_other=True",
                   "export_empty=True", "jobs=4", "report='r.json'"}));
  // K differs, and jobs and report are absent, yet the key must stay the same.
  EXPECT_EQ(run.run_key, read({"/data/voc", "labels=['dog']", "draw_other=True",
                               "export_empty=True", "shard=(5, 16)"})
                             .run_key);
}

TEST(ReadShardRun, BadShardsAreArgumentErrors) {
  // K below 1, a missing value, and K above N in a Python call.
  for (const Words& words : {Words{"--shard", "0/3", "voc"}, Words{"--shard"},
                             Words{"voc", "labels=x", "draw_other=True",
                                   "export_empty=True", "shard=(4, 3)"}}) {
    EXPECT_THROW(read(words), ArgumentError) << words.back();
  }
}

TEST(ReadShardRun, FreeOptionsAreTheTables) {
  // A misspelt name would match no option in is_free(), and the option it was meant for would then
  // separate shards of one run.
  for (const char* name : shard_free_options()) {
    bool found = false;
    for (const OptionSpec& option : option_table()) {
      found = found || std::string_view(option.long_name) == name;
    }
    EXPECT_TRUE(found) << name;
  }
}

TEST(ReadShardRun, FingerprintIsSixteenHexDigitsOfTheKey) {
  // With no bytes to mix in, the hash is still its FNV-1a starting value.
  EXPECT_EQ(run_fingerprint(""), "cbf29ce484222325");
  EXPECT_NE(run_fingerprint("a"), run_fingerprint("b"));
}

}  // namespace
}  // namespace quillbox
