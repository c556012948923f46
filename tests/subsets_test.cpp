// Subsets of the listing (--image-set, --every, --sample) against the full
// run of the same dataset: the entries kept print the full run's lines and
// write its bytes, and nothing else is printed or written.
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "tests/quillbox_process.h"
#include "tests/test_dataset.h"

namespace quillbox {
namespace {

using testing::ProcessResult;
using testing::run_quillbox;

// The lines of a run before its summary, and what it wrote.
struct RunOutput {
  std::vector<std::string> lines;
  std::map<std::string, std::string> files;  // label/ name -> bytes
  // The "total draw files: N" line alone, without the empty lines around it.
  std::string summary;
};

// Runs the command on the dataset, with the root added as the last argument, and splits what it
// printed and wrote. The checks here are non-fatal because gtest's ASSERT macros cannot be used in
// a function that returns a value.
RunOutput run_and_collect(const testing::TestDataset& dataset,
                          std::vector<std::string> args,
                          const std::string& expected_err = "") {
  // Files of an earlier run on the same dataset would otherwise be collected as this run's.
  std::filesystem::remove_all(dataset.label_dir());
  args.push_back(dataset.root());
  const ProcessResult r = run_quillbox(args);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, expected_err);
  RunOutput output;
  size_t start = 0;
  for (size_t end; (end = r.out.find('\n', start)) != std::string::npos;
       start = end + 1) {
    output.lines.push_back(r.out.substr(start, end - start));
  }
  // "", "total draw files: N", "".
  EXPECT_GE(output.lines.size(), 3u);
  // The summary block is the last three lines, so the total is the second from the end; cutting
  // all three leaves just the entry lines.
  output.summary = output.lines[output.lines.size() - 2];
  output.lines.resize(output.lines.size() - 3);
  for (const std::string& name : dataset.label_files()) {
    output.files[name] = testing::read_file(dataset.label_dir() + "/" + name);
  }
  return output;
}

// The picture name a line is about: "3/12 pic_17   draw labels".
std::string name_of(const std::string& line) {
  // In the example above the first space is at index 4, so the name starts at 5; the next space is
  // at 11, which gives the six characters of pic_17. The space after the name ends it, so names
  // must not contain one.
  const size_t start = line.find(' ') + 1;
  return line.substr(start, line.find(' ', start) - start);
}

class Subsets : public ::testing::Test {
 protected:
  // Twelve pictures of every outcome, and an entry that is not a picture.
  Subsets() {
    for (int k = 0; k < 12; ++k) {
      const std::string name = "im" + std::to_string(k);
      // Each picture has its own width, and each annotation its own xmin, so a file written under
      // another picture's name would not pass the byte comparison.
      dataset_.add_picture(name, 200 + k, 150);
      if (k % 4 == 3) continue;  // missing xml
      const char* label = k % 4 == 2 ? "cat" : "dog";
      dataset_.add_annotation(name, {{label, 10 + k, 20, 100, 120}});
    }
    testing::write_file(dataset_.jpg_dir() + "/notes.txt", "x");
    // gtest builds a new fixture for each test, so this single-job reference run is made afresh
    // every time and cannot be changed by another test.
    full_ = run_and_collect(dataset_, {"-j", "1"});
    for (const std::string& line : full_.lines) {
      full_lines_[name_of(line)] = line;
    }
  }

  // Checks that `subset` is the full run cut down to `names`, in listing
  // order.
  void expect_subset_of_full_run(const RunOutput& subset,
                                 const std::set<std::string>& names) {
    std::vector<std::string> expected_lines;
    for (const std::string& line : full_.lines) {
      // Lines are copied whole, with the position and count in front, so a subset run must number
      // its entries as the full run does instead of starting again from 1.
      if (names.count(name_of(line))) expected_lines.push_back(line);
    }
    EXPECT_EQ(subset.lines, expected_lines);
    std::map<std::string, std::string> expected_files;
    int marked = 0;
    for (const auto& [file, bytes] : full_.files) {
      // Reduces a file name to its picture name: the last four characters, the extension, go
      // first, then an outcome prefix, so missing_xml-im3.jpg becomes im3.
      std::string name = file.substr(0, file.size() - 4);
      for (const char* prefix : {"missing_xml-", "no_labels-"}) {
        if (name.rfind(prefix, 0) == 0) name.erase(0, strlen(prefix));
      }
      if (!names.count(name)) continue;
      expected_files[file] = bytes;
      // Only a file without an outcome prefix is a marked picture: im0.jpg counts towards the
      // total, while missing_xml-im3.jpg does not.
      if (name + ".jpg" == file) ++marked;
    }
    EXPECT_EQ(subset.files, expected_files);
    EXPECT_EQ(subset.summary, "total draw files: " + std::to_string(marked));
  }

  testing::TestDataset dataset_;
  RunOutput full_;
  std::map<std::string, std::string> full_lines_;
};

TEST_F(Subsets, ImageSetInBothFormsTakesTheFullRunsEntries) {
  std::filesystem::create_directories(dataset_.root() + "/ImageSets/Main");
  // The ids are deliberately out of listing order, and im40 and im41 name no picture. The run must
  // print in listing order and warn once, with the number of such ids and the first as its
  // example.
  testing::write_file(dataset_.root() + "/ImageSets/Main/val.txt",
                      "im2\nim11\nim5\nim40\nim3\nim41\n");
  const RunOutput plain = run_and_collect(
      dataset_, {"--image-set", "val"},
      "quillbox: warning: 2 ids of val.txt have no picture, e.g. im40\n");
  expect_subset_of_full_run(plain, {"im2", "im3", "im5", "im11"});

  // A per-class file, given as a path: only the ids marked 1.
  const std::string per_class = dataset_.root() + "/dog_val.txt";
  // im1 and im8 are taken; the ids marked -1 or 0 are left out without a warning, since the
  // expected error output is empty. The marks are padded with one or two spaces.
  testing::write_file(per_class, "im0 -1\nim1  1\nim4  0\nim8  1\nim9 -1\n");
  const RunOutput dogs =
      run_and_collect(dataset_, {"-j", "4", "--image-set", per_class});
  expect_subset_of_full_run(dogs, {"im1", "im8"});
}

TEST_F(Subsets, EveryAndSampleTakeTheFullRunsEntries) {
  std::vector<std::string> listed;  // picture names in listing order
  // The order in which a folder is listed is up to the system, so it is read from the full run
  // instead of being assumed.
  for (const std::string& line : full_.lines) listed.push_back(name_of(line));
  ASSERT_EQ(listed.size(), 12u);

  std::set<std::string> every_third;
  // Takes indexes 0, 3, 6 and 9, four pictures of twelve. notes.txt is not in this list, so it
  // must not use up a step of --every.
  for (size_t k = 0; k < listed.size(); k += 3) every_third.insert(listed[k]);
  expect_subset_of_full_run(run_and_collect(dataset_, {"--every", "3"}),
                            every_third);

  const RunOutput sample =
      run_and_collect(dataset_, {"--sample", "5", "--seed", "7"});
  // Which pictures a seed picks is not fixed here, so the set is read from the run's own lines.
  // The checks are that it has five different names and that their lines and files equal the full
  // run's.
  std::set<std::string> sampled;
  for (const std::string& line : sample.lines) sampled.insert(name_of(line));
  EXPECT_EQ(sampled.size(), 5u);
  expect_subset_of_full_run(sample, sampled);
  // Reproducible, on any number of jobs.
  const RunOutput again =
      run_and_collect(dataset_, {"-j", "3", "--seed", "7", "--sample", "5"});
  EXPECT_EQ(again.lines, sample.lines);
  EXPECT_EQ(again.files, sample.files);
  // Another seed, another sample.
  EXPECT_NE(run_and_collect(dataset_, {"--sample", "5"}).lines, sample.lines);
}

// The finding lines of a --check run, before its summary.
std::vector<std::string> check_lines(const std::string& out) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Stops at the first empty line, where end equals start, because that line parts the findings
  // from the summary. Output that begins with an empty line gives no findings.
  for (size_t end;
       (end = out.find('\n', start)) != std::string::npos && end != start;
       start = end + 1) {
    lines.push_back(out.substr(start, end - start));
  }
  return lines;
}

TEST_F(Subsets, CheckTakesTheSubsetFirst) {
  dataset_.add_annotation("orphan", {{"dog", 1, 1, 5, 5}});
  const ProcessResult full = run_quillbox({"--check", dataset_.root()});
  // Status 3 means that the check ran and found something; here at least the pictures without an
  // annotation and the orphan.
  ASSERT_EQ(full.exit_status, 3) << full.err;
  const std::vector<std::string> full_lines = check_lines(full.out);
  // The full check must report the orphan, or its absence from the subset's lines would prove
  // nothing.
  ASSERT_NE(full.out.find("annotation-without-picture"), std::string::npos);

  std::filesystem::create_directories(dataset_.root() + "/ImageSets/Main");
  testing::write_file(dataset_.root() + "/ImageSets/Main/val.txt",
                      "im3\nim5\norphan\n");
  const ProcessResult subset =
      run_quillbox({"--check", "--image-set", "val", dataset_.root()});
  EXPECT_EQ(subset.exit_status, 3);
  EXPECT_EQ(subset.err,
            "quillbox: warning: 1 id of val.txt has no picture, e.g. orphan\n");
  // The full check's lines about im3 and im5, and no orphan.
  std::vector<std::string> expected;
  // The outer loop runs over the full check's lines, so the expected findings keep its order. The
  // colon after the path makes sure that the whole file name matched.
  for (const std::string& line : full_lines) {
    for (const std::string& file :
         {dataset_.jpg_dir() + "/im3.jpg", dataset_.xml_dir() + "/im3.xml",
          dataset_.jpg_dir() + "/im5.jpg", dataset_.xml_dir() + "/im5.xml"}) {
      if (line.rfind(file + ":", 0) == 0) expected.push_back(line);
    }
  }
  // Without this, two empty lists would compare equal and the test would pass on no findings.
  ASSERT_GE(expected.size(), 2u);
  EXPECT_EQ(check_lines(subset.out), expected);
  // im3 has no annotation and im5 has one object, which makes two pictures and one object; the
  // orphan's object is not counted.
  EXPECT_NE(subset.out.find("(2 pictures and 1 objects checked)"),
            std::string::npos)
      << subset.out;
}

TEST(SubsetsUsage, BadSetsAndCountsTouchNothing) {
  testing::TestDataset dataset;
  dataset.add_picture("p");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } const kCases[] = {
      {{"--image-set", "val", dataset.root()},
       "quillbox: error: " + dataset.root() +
           "/ImageSets/Main/val.txt: cannot read image set: No such file or "
           "directory\n"},
      {{"--image-set", dataset.root() + "/", dataset.root()},
       "quillbox: error: " + dataset.root() +
           "/: cannot read image set: Is a directory\n"},
      {{"--every", "0", dataset.root()},
       "quillbox: error: invalid --every value '0'\n"
       "try 'quillbox --help'\n"},
      {{"--sample", "-1", dataset.root()},
       "quillbox: error: invalid --sample value '-1'\n"
       "try 'quillbox --help'\n"},
      {{"--seed", "x", dataset.root()},
       "quillbox: error: invalid --seed value 'x'\n"
       "try 'quillbox --help'\n"},
  };
  for (const Case& c : kCases) {
    const ProcessResult r = run_quillbox(c.args);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_FALSE(std::filesystem::exists(dataset.label_dir()));
}

}  // namespace
}  // namespace quillbox
