/*
 * Runs mark_images() on throwaway datasets and checks the three things a caller can observe: the
 * console lines, the files in label/ and the error thrown. Expectations are built from listing(),
 * because the run follows the picture folder's own order, which the tests do not fix. Most of the
 * job-count checks take a run with one job as the reference and require larger counts to match it
 * exactly. The later tests attach features to the run and record what they are handed, so the
 * order and content of those calls are pinned down as well. Runs that are compared with each other
 * first clear label/, since leftovers would otherwise count as output.
 */
#include "run/mark_images.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "base/error.h"
#include "run/entry.h"
#include "tests/test_dataset.h"

namespace quillbox {
namespace {

using testing::is_blue;
using testing::is_grey;
using testing::is_red;
using testing::listing;
using testing::read_picture;
using testing::RecordingConsole;
using testing::TestDataset;

// Gives a 1-based position, the number printed at the start of an entry's line. A name that is
// absent yields names.size() + 1 rather than an error, so callers pass names they know are listed.
size_t position_of(const std::vector<std::string>& names,
                   const std::string& name) {
  return std::find(names.begin(), names.end(), name) - names.begin() + 1;
}

// The closing block is three lines, a blank one on each side of the total. Other tests rely on
// that count, either adding 3 to the number of lines or cutting 3 off the end.
std::vector<std::string> summary(int total) {
  return {"", "total draw files: " + std::to_string(total), ""};
}

// gtest builds a new fixture object for each test, so each one starts with its own dataset and an
// empty console_.
class MarkImagesTest : public ::testing::Test {
 protected:
  // Lines expected for `expected` (entry name -> message), in listing
  // order, followed by the summary.
  std::vector<std::string> expected_lines(
      const std::vector<std::pair<std::string, std::string>>& expected,
      int total) const {
    const std::vector<std::string> names = listing(dataset_.jpg_dir());
    std::vector<std::pair<size_t, std::string>> numbered;
    // Callers may name the entries in whatever order reads best. Each line is paired with its
    // listing position and sorted afterwards, so the result does not depend on how the folder
    // happens to be ordered.
    for (const auto& [entry, message] : expected) {
      const size_t position = position_of(names, entry);
      // entry_line() takes the name without its extension; the 4 bytes cut off are ".jpg", so
      // "both.jpg" is passed as "both". An entry shorter than 4 bytes would make the length wrap
      // around. The count passed is the whole listing's size, including files that get no line.
      numbered.emplace_back(
          position, entry_line(position, names.size(),
                               entry.substr(0, entry.size() - 4), message));
    }
    // Positions are distinct for distinct listed entries, so the pairs sort by position and the
    // text never decides.
    std::sort(numbered.begin(), numbered.end());
    std::vector<std::string> lines;
    for (auto& [position, line] : numbered) lines.push_back(line);
    for (auto& line : summary(total)) lines.push_back(line);
    return lines;
  }

  TestDataset dataset_;
  RecordingConsole console_;
};

// Everything a run leaves behind: its lines, its error and label/'s files.
struct RunTrace {
  std::vector<std::string> lines;
  // The message alone is kept, so two runs match when they fail with the same text; the
  // exception's type is not compared.
  std::string error;                         // empty when the run finished
  std::map<std::string, std::string> files;  // name -> bytes
};

RunTrace trace_run(const TestDataset& dataset,
                   const std::vector<std::string>& argv, int jobs) {
  // Files left by an earlier run would be counted as output of this one, and could hide a file
  // that a failing run did not write.
  std::filesystem::remove_all(dataset.label_dir());
  RunTrace trace;
  RecordingConsole console;
  try {
    // Only Error is caught. Another kind of exception escapes and fails the test instead of being
    // recorded as an expected outcome.
    mark_images(argv, console, RunOptions{jobs});
  } catch (const Error& e) {
    trace.error = e.what();
  }
  // Taken after the catch, so a failed run still hands over the lines and files it produced before
  // it stopped.
  trace.lines = console.lines;
  trace.files = testing::files_of(dataset.label_dir());
  return trace;
}

// A dataset with every outcome, output names that collide, entries that
// are skipped, and enough pictures that workers run well ahead of the
// committer; the pictures differ in size and boxes so that no two marked
// copies are alike.
void add_mixed_entries(const TestDataset& dataset) {
  // Each of the five remainders occurs 8 times in 40. With "dog" chosen that makes 8 pictures
  // without annotation, 16 without a chosen label and 16 marked; the two added below bring the
  // marked ones to 18.
  for (int k = 0; k < 40; ++k) {
    const std::string name = std::string("p").append(std::to_string(k));
    // Sizes grow with k, so p3 is 64 + 12 = 76 wide and 48 + 6 = 54 high. Another test spells out
    // these numbers, so changing the formula means changing it too.
    dataset.add_picture(name, 64 + 4 * k, 48 + 2 * k);
    switch (k % 5) {
      case 0:  // missing annotation
        break;
      case 1:  // no chosen label
        dataset.add_annotation(name, {{"cat", 2, 2, 30, 30}});
        break;
      case 2:  // no object at all
        dataset.add_annotation(name, {});
        break;
      // Remainders 3 and 4. For p3 the dog box is 3,4 to 43,40 and the cat box 10,3 to 50,23.
      default:  // marked, with other labels too
        dataset.add_annotation(
            name, {{"dog", k, 4, 40 + k, 40}, {"cat", 10, k, 50, 20 + k}});
    }
  }
  // Marked copies whose names are other pictures' notice copies.
  dataset.add_picture("missing_xml-p0", 90, 70);
  dataset.add_annotation("missing_xml-p0", {{"dog", 5, 5, 60, 60}});
  dataset.add_picture("no_labels-p1", 70, 90);
  dataset.add_annotation("no_labels-p1", {{"dog", 8, 8, 50, 70}});
  // Neither this nor SHOUT.JPG gets a line or a file, yet both are listed and so count towards the
  // total printed in each line. The extension match is therefore case-sensitive.
  testing::write_file(dataset.jpg_dir() + "/notes.txt", "x");
  testing::write_file(dataset.jpg_dir() + "/SHOUT.JPG", "x");
}

TEST_F(MarkImagesTest, EveryJobCountPrintsAndWritesTheSameBytes) {
  add_mixed_entries(dataset_);
  const std::vector<std::string> argv{"quillbox", dataset_.root(), "dog"};
  const RunTrace one = trace_run(dataset_, argv, 1);
  ASSERT_EQ(one.error, "");
  // 40 numbered pictures plus the two with colliding names give 42 lines, and the summary adds 3.
  // The two skipped entries add none.
  ASSERT_EQ(one.lines.size(), 42u + 3u);
  // 64 jobs is more than the 44 entries in the folder, so the case with more workers than work is
  // covered as well.
  for (const int jobs : {2, 8, 64}) {
    const RunTrace many = trace_run(dataset_, argv, jobs);
    EXPECT_EQ(many.error, "") << jobs;
    EXPECT_EQ(many.lines, one.lines) << jobs;
    // Compared inside EXPECT_TRUE so that a mismatch does not dump the bytes of whole pictures
    // into the test log.
    EXPECT_TRUE(many.files == one.files) << jobs;
  }
}

TEST_F(MarkImagesTest, EveryJobCountFailsAtTheSamePictureLeavingTheSameOutput) {
  add_mixed_entries(dataset_);
  // The failing entry lies midway through the listing, after pictures of
  // every outcome.
  const std::vector<std::string> names = listing(dataset_.jpg_dir());
  // Only annotated pictures qualify as the failing one, since a missing annotation is an ordinary
  // outcome and not an error.
  std::vector<std::string> annotated;
  for (const std::string& entry : names) {
    const std::string name = entry.substr(0, entry.size() - 4);
    if (std::filesystem::exists(dataset_.xml_dir() + "/" + name + ".xml")) {
      annotated.push_back(name);
    }
  }
  // 42 pictures less the 8 without annotation leave 34, so this is index 17. Exactly 17 annotated
  // pictures come before it, plus between 0 and 8 unannotated ones, which puts the lines printed
  // before the failure between 17 and 25 whatever the folder's order.
  const std::string failing = annotated[annotated.size() / 2];
  struct Case {
    const char* fault;
    std::string expected_error;
  } const kCases[] = {
      {"annotation",
       dataset_.xml_dir() + "/" + failing + ".xml:1:21: no element found"},
      {"picture",
       dataset_.jpg_dir() + "/" + failing + ".jpg: cannot decode the picture"},
  };
  const std::vector<std::string> argv{"quillbox", dataset_.root()};
  // The cases run in order on the same dataset. The second must put back a valid annotation before
  // it spoils the picture, or the broken XML of the first would be reported again.
  for (const Case& c : kCases) {
    if (std::string(c.fault) == "annotation") {
      // The two tags are 12 + 8 = 20 characters, so the expected position 1:21 is the one just
      // past the end of the text.
      dataset_.add_annotation_text(failing, "<annotation><object>");
    } else {
      // The box guarantees that the picture has to be marked and written, which is what forces the
      // decode that fails.
      dataset_.add_annotation(failing, {{"dog", 1, 1, 9, 9}});
      testing::write_file(dataset_.jpg_dir() + "/" + failing + ".jpg", "x");
    }
    const RunTrace one = trace_run(dataset_, argv, 1);
    EXPECT_EQ(one.error, c.expected_error);
    // Midway: some lines and files before the failure, none after.
    EXPECT_GT(one.lines.size(), 10u);
    EXPECT_LT(one.lines.size(), 35u);
    EXPECT_GT(one.files.size(), 5u);
    for (const int jobs : {2, 8, 64}) {
      const RunTrace many = trace_run(dataset_, argv, jobs);
      EXPECT_EQ(many.error, one.error) << c.fault << jobs;
      EXPECT_EQ(many.lines, one.lines) << c.fault << jobs;
      EXPECT_TRUE(many.files == one.files) << c.fault << jobs;
    }
  }
}

TEST_F(MarkImagesTest, EveryOutcomeWithItsLineAndFile) {
  dataset_.add_picture("both");
  dataset_.add_annotation(
      "both", {{"dog", 20, 60, 140, 200}, {"cat", 180, 60, 300, 200}});
  dataset_.add_picture("only_other");
  dataset_.add_annotation("only_other", {{"cat", 180, 60, 300, 200}});
  dataset_.add_picture("no_objects");
  dataset_.add_annotation("no_objects", {});
  dataset_.add_picture("unannotated");
  dataset_.add_picture("a_name_well_beyond_twenty_bytes");
  dataset_.add_annotation("a_name_well_beyond_twenty_bytes",
                          {{"dog", 10, 20, 30, 40}});
  testing::write_file(dataset_.jpg_dir() + "/notes.txt", "x");
  testing::write_file(dataset_.jpg_dir() + "/SHOUT.JPG", "x");

  // The return value is the number of pictures marked, the same total the summary prints. Copies
  // that only carry a notice are not counted.
  EXPECT_EQ(mark_images({"quillbox", dataset_.root(), "dog"}, console_), 2);

  EXPECT_EQ(console_.lines,
            expected_lines(
                {{"both.jpg", "draw labels"},
                 {"only_other.jpg", "does not contain any labels to draw."},
                 {"no_objects.jpg", "does not contain any labels to draw."},
                 {"unannotated.jpg", "missing xml."},
                 {"a_name_well_beyond_twenty_bytes.jpg", "draw labels"}},
                2));
  EXPECT_EQ(dataset_.label_files(),
            (std::vector<std::string>{"a_name_well_beyond_twenty_bytes.jpg",
                                      "both.jpg", "missing_xml-unannotated.jpg",
                                      "no_labels-no_objects.jpg",
                                      "no_labels-only_other.jpg"}));

  // at() takes the row first, so (130, 20) is y = 130, x = 20. That row crosses both boxes, which
  // span y 60 to 200, well away from their horizontal edges.
  const cv::Mat both = read_picture(dataset_.label_dir() + "/both.jpg");
  EXPECT_TRUE(is_red(both.at<cv::Vec3b>(130, 20)));    // dog's left edge
  EXPECT_TRUE(is_blue(both.at<cv::Vec3b>(130, 300)));  // cat's right edge
  EXPECT_TRUE(is_grey(both.at<cv::Vec3b>(130, 80)));   // inside

  const cv::Mat notice =
      read_picture(dataset_.label_dir() + "/no_labels-only_other.jpg");
  EXPECT_TRUE(is_grey(notice.at<cv::Vec3b>(130, 300)));  // no cat box
  // Counts red pixels over 40 rows of 50, 2000 in all. A threshold is used because the exact shape
  // of the lettering does not matter here, only that some was drawn.
  int red = 0;
  for (int y = 60; y < 100; ++y) {
    for (int x = 50; x < 100; ++x) red += is_red(notice.at<cv::Vec3b>(y, x));
  }
  EXPECT_GT(red, 100);  // the notice's stroke near (50, 100)
}

TEST_F(MarkImagesTest, FlagsAndLabelArguments) {
  dataset_.add_picture("p");
  dataset_.add_annotation(
      "p", {{"dog", 20, 60, 140, 200}, {"cat", 20, 60, 300, 200}});
  dataset_.add_picture("q");

  // The extra arguments are, in order, the labels, whether boxes of other labels are drawn, and
  // whether pictures that end up unmarked still get a notice copy. The last two count as true when
  // left out.
  struct Case {
    // Appended after the program name and the dataset root, so an empty list leaves the labels
    // argument out altogether. That differs from passing it as empty text.
    std::vector<std::string> extra;
    const char* p_message;
    std::vector<std::string> files;
  } const kCases[] = {
      // No labels named: both boxes chosen, both red.
      {{}, "draw labels", {"missing_xml-q.jpg", "p.jpg"}},
      // An empty labels argument chooses nothing.
      {{""},
       "does not contain any labels to draw.",
       {"missing_xml-q.jpg", "no_labels-p.jpg"}},
      // "0" is a true flag; only the empty text is false.
      {{"dog", "0", "0"}, "draw labels", {"missing_xml-q.jpg", "p.jpg"}},
      {{"cat|x", "", ""}, "draw labels", {"p.jpg"}},
      {{"Dog", "yes", ""}, "does not contain any labels to draw.", {}},
  };
  // "cat|x" shows that a bar separates labels and that one match is enough. "Dog" shows that
  // labels are compared with their case, and with the last flag empty that run leaves no file at
  // all.
  for (const Case& c : kCases) {
    std::filesystem::remove_all(dataset_.label_dir());
    RecordingConsole console;
    std::vector<std::string> argv{"quillbox", dataset_.root()};
    argv.insert(argv.end(), c.extra.begin(), c.extra.end());
    mark_images(argv, console);
    // Only p can be marked, since q has no annotation, so the total is 1 or 0 according to p's
    // message.
    const int total = std::string(c.p_message) == "draw labels" ? 1 : 0;
    EXPECT_EQ(console.lines,
              expected_lines(
                  {{"p.jpg", c.p_message}, {"q.jpg", "missing xml."}}, total))
        << c.extra.size();
    EXPECT_EQ(dataset_.label_files(), c.files) << c.extra.size();
  }
  // With other labels drawn the cat box lies blue over the red dog box.
  mark_images({"quillbox", dataset_.root(), "dog", "1"}, console_);
  const cv::Mat p = read_picture(dataset_.label_dir() + "/p.jpg");
  EXPECT_TRUE(is_blue(p.at<cv::Vec3b>(130, 20)));  // the shared left edge
  // x = 140 lies inside the cat box, which reaches from 20 to 300, so no blue edge covers the
  // dog's right edge there.
  EXPECT_TRUE(is_red(p.at<cv::Vec3b>(130, 140)));  // the dog's right edge
}

TEST_F(MarkImagesTest, EmptyPictureFolderPrintsOnlyTheSummary) {
  // An empty folder is a normal run: the total is 0, nothing is thrown and label/ is still made.
  EXPECT_EQ(mark_images({"quillbox", dataset_.root()}, console_), 0);
  EXPECT_EQ(console_.lines, summary(0));
  EXPECT_TRUE(std::filesystem::is_directory(dataset_.label_dir()));
}

TEST_F(MarkImagesTest, MissingDatasetRootCreatesNothing) {
  // argv holds the program name alone, so the run fails before it has a root under which to make
  // anything.
  EXPECT_THROW(mark_images({"quillbox"}, console_), ArgumentError);
  EXPECT_TRUE(console_.lines.empty());
}

TEST_F(MarkImagesTest, MissingPictureFolderFailsAfterTheOutputFolderIsMade) {
  const std::string root = dataset_.root() + "/nowhere/voc";
  try {
    // With this option the output folder is made before the pictures are listed. Its missing
    // parents are made too, which is why label/ exists under a root that did not.
    mark_images({"quillbox", root}, console_,
                RunOptions{.make_output_folder_first = true});
    ADD_FAILURE();
  } catch (const FileSystemError& e) {
    EXPECT_EQ(std::string(e.what()), root +
                                         "/JPEGImages: cannot list folder: No "
                                         "such file or directory");
  }
  EXPECT_TRUE(std::filesystem::is_directory(root + "/label"));
  EXPECT_TRUE(console_.lines.empty());
}

TEST_F(MarkImagesTest, MissingPictureFolderFailsBeforeAnyFolderIsMade) {
  const std::string root = dataset_.root() + "/nowhere/voc";
  try {
    mark_images({"quillbox", root}, console_);
    ADD_FAILURE();
  } catch (const FileSystemError& e) {
    EXPECT_EQ(std::string(e.what()), root +
                                         "/JPEGImages: cannot list folder: No "
                                         "such file or directory");
  }
  // A mistyped root gets nothing made under it.
  EXPECT_FALSE(std::filesystem::exists(dataset_.root() + "/nowhere"));
  EXPECT_TRUE(console_.lines.empty());
}

TEST_F(MarkImagesTest, FailureStopsTheRunAtThatPictureAndKeepsEarlierOutput) {
  // Five good pictures, then c's annotation is replaced. Since the folder order is open, the
  // number of pictures before c may be anything from 0 to 4, and the expectations below are worked
  // out from the listing.
  for (const char* name : {"a", "b", "c", "d", "e"}) {
    dataset_.add_picture(name);
    dataset_.add_annotation(name, {{"dog", 10, 10, 50, 50}});
  }
  // An object whose label is not chosen still needs a well-formed box.
  dataset_.add_annotation_text(
      "c",
      "<annotation>\n<object><name>dog</name><bndbox><xmin>1</xmin>"
      "<ymin>1</ymin><xmax>2</xmax><ymax>2</ymax></bndbox></object>\n"
      "<object><name>cat</name><bndbox><xmin>1</xmin><ymin>1</ymin>"
      "<xmax>2</xmax></bndbox></object>\n</annotation>\n");
  try {
    mark_images({"quillbox", dataset_.root(), "dog", ""}, console_);
    ADD_FAILURE();
  } catch (const AnnotationError& e) {
    EXPECT_EQ(std::string(e.what()),
              dataset_.xml_dir() + "/c.xml:3: bndbox: missing <ymax> element");
  }
  const std::vector<std::string> names = listing(dataset_.jpg_dir());
  const size_t failing = position_of(names, "c.jpg");
  std::vector<std::pair<std::string, std::string>> before;
  std::vector<std::string> files;
  // failing is 1-based, so k + 1 < failing stops just before c.jpg. If c.jpg is fourth, k runs
  // over 0, 1 and 2.
  for (size_t k = 0; k + 1 < failing; ++k) {
    before.emplace_back(names[k], "draw labels");
    files.push_back(names[k]);
  }
  // The total of 0 has no meaning here, as the three summary lines are cut off again right after.
  std::vector<std::string> lines = expected_lines(before, 0);
  lines.resize(lines.size() - 3);  // no summary
  EXPECT_EQ(console_.lines, lines);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(dataset_.label_files(), files);
}

TEST_F(MarkImagesTest, PictureThatCannotBeDecodedButMustBeWritten) {
  testing::write_file(dataset_.jpg_dir() + "/broken.jpg", "not a jpeg");
  // When the line appears depends on the outcome. A marked picture's line waits for its file, so a
  // failed decode leaves no line; the missing-xml line is already out when writing the notice copy
  // fails.
  struct Case {
    bool annotated;
    std::vector<std::string> extra;
    std::vector<std::string> lines;
  } const kCases[] = {
      {true, {}, {}},
      {false, {}, {"1/1 broken               missing xml."}},
  };
  for (const Case& c : kCases) {
    if (c.annotated)
      dataset_.add_annotation("broken", {{"a", 1, 1, 5, 5}});
    else
      std::filesystem::remove(dataset_.xml_dir() + "/broken.xml");
    RecordingConsole console;
    try {
      mark_images({"quillbox", dataset_.root()}, console);
      ADD_FAILURE();
    } catch (const ImageError& e) {
      EXPECT_EQ(std::string(e.what()),
                dataset_.jpg_dir() + "/broken.jpg: cannot decode the picture");
    }
    EXPECT_EQ(console.lines, c.lines);
    EXPECT_TRUE(dataset_.label_files().empty());
  }
  // A picture that is never written needs no decoding.
  mark_images({"quillbox", dataset_.root(), "", "", ""}, console_);
  // The loop's last case removed the annotation, so this entry is a missing-xml one. With the last
  // flag empty no copy is made, and the undecodable bytes are never looked at.
  EXPECT_EQ(console_.lines[0], "1/1 broken               missing xml.");
}

TEST_F(MarkImagesTest, FailedWriteIsNeverReportedAsDone) {
  dataset_.add_picture("p");
  dataset_.add_annotation("p", {{"dog", 10, 10, 50, 50}});
  // A folder with the output's name makes the write fail whatever the user's rights, which a
  // read-only file would not do for root.
  std::filesystem::create_directories(dataset_.label_dir() + "/p.jpg");
  try {
    mark_images({"quillbox", dataset_.root()}, console_);
    ADD_FAILURE();
  } catch (const WriteError& e) {
    EXPECT_EQ(std::string(e.what()),
              dataset_.label_dir() + "/p.jpg: cannot write: Is a directory");
  }
  // A "draw labels" line stands for a finished file, so a failed write must leave no line behind.
  EXPECT_TRUE(console_.lines.empty());

  // label/ is a file: nothing can be written into it.
  std::filesystem::remove_all(dataset_.label_dir());
  testing::write_file(dataset_.label_dir(), "x");
  RecordingConsole console;
  EXPECT_THROW(mark_images({"quillbox", dataset_.root()}, console), WriteError);
  EXPECT_TRUE(console.lines.empty());
}

TEST_F(MarkImagesTest, CollidingOutputNamesLetTheLaterWriteWin) {
  dataset_.add_picture("x");  // missing annotation: missing_xml-x.jpg
  dataset_.add_picture("missing_xml-x");
  dataset_.add_annotation("missing_xml-x", {{"dog", 150, 150, 300, 230}});
  mark_images({"quillbox", dataset_.root()}, console_);
  const std::vector<std::string> names = listing(dataset_.jpg_dir());
  // Either order is possible in the folder, so the test works out which of the two pictures is
  // written last and expects that one's content.
  const bool marked_last =
      position_of(names, "missing_xml-x.jpg") > position_of(names, "x.jpg");
  const cv::Mat written =
      read_picture(dataset_.label_dir() + "/missing_xml-x.jpg");
  // x = 150 is the left edge of the dog box and y = 190 lies between its top at 150 and bottom at
  // 230. The pixel is red only if the marked picture overwrote the notice copy.
  EXPECT_EQ(is_red(written.at<cv::Vec3b>(190, 150)), marked_last);
  EXPECT_EQ(dataset_.label_files(),
            std::vector<std::string>{"missing_xml-x.jpg"});
}

TEST_F(MarkImagesTest, EntryNamedDotJpgKeepsItsWholeName) {
  testing::write_file(dataset_.jpg_dir() + "/.jpg", "x");
  // Both flags are empty, so no copy is written and the one-byte file need not decode. Cutting
  // ".jpg" off here would leave an empty name in the line.
  mark_images({"quillbox", dataset_.root(), "x", "", ""}, console_);
  EXPECT_EQ(console_.lines[0], "1/1 .jpg                 missing xml.");
}

}  // namespace
}  // namespace quillbox

namespace quillbox {
namespace {

// Writes down every call it gets, one text per call.
class NotingFeature : public Feature {
 public:
  void listed(const std::vector<std::string>& names) override {
    calls.push_back("listed " + std::to_string(names.size()));
  }
  // Flattens the entry into one string so that whole runs can be compared with ==. Optional parts
  // such as the size, trace and error add text only when present, and tests match on the exact
  // spacing.
  void committed(const CommittedEntry& e, EntryData* /*data*/) override {
    const EntryOutcome& r = e.result;
    std::string call = std::to_string(e.index) + "/" + std::to_string(e.num) +
                       " " + e.entry + " kind " +
                       std::to_string(static_cast<int>(r.kind)) + " name " +
                       r.name + " out " + r.jpg_out_file;
    for (const auto* list : {&r.boxes.label_bboxes, &r.boxes.other_bboxes}) {
      call += " [";
      for (const LabeledBox& b : *list) {
        // One corner coordinate of each kind, xmin and ymax, is enough to tell the boxes of the
        // test data apart.
        call += std::to_string(b.xmin) + "," + std::to_string(b.ymax) + " ";
      }
      call += "]";
    }
    if (r.picture_size) {
      call += " size " + std::to_string(r.picture_size->width) + "x" +
              std::to_string(r.picture_size->height);
    }
    call += " total " + std::to_string(e.total_draw_file);
    call += e.line_written ? " line" : " no-line";
    call += r.trace ? " traced" : "";
    if (e.error) call += " error";
    calls.push_back(call);
    // The call is recorded before the throw, so the entry at which the listener gave up still
    // shows in calls.
    if (throw_at && *throw_at == e.index) throw WriteError("listener", EIO);
  }
  void finished(int64_t total) override {
    calls.push_back("finished " + std::to_string(total));
  }

  // The "listed" call takes slot 0, so an entry's call sits at its 1-based listing position. The
  // tests index with position_of() directly for that reason.
  std::vector<std::string> calls;
  std::optional<size_t> throw_at;
};

std::vector<std::string> feature_calls(const TestDataset& dataset, int jobs,
                                       bool trace = false) {
  std::filesystem::remove_all(dataset.label_dir());
  NotingFeature listener;
  RecordingConsole console;
  RunOptions options{.jobs = jobs, .trace_entries = trace};
  // The options hold only the address of the listener, which is declared earlier in this function
  // and outlives the run.
  options.features = {&listener};
  try {
    mark_images({"quillbox", dataset.root(), "dog"}, console, options);
  } catch (const Error&) {
    // Marks a failed run in the same list, so comparing two lists also compares whether they ended
    // in an error.
    listener.calls.push_back("threw");
  }
  return listener.calls;
}

TEST(Feature, EveryEntryInListingOrderWhateverTheJobs) {
  TestDataset dataset;
  add_mixed_entries(dataset);
  const std::vector<std::string> names = listing(dataset.jpg_dir());
  // 42 pictures and 2 skipped files make 44 entries, so this holds 46 calls.
  const std::vector<std::string> one = feature_calls(dataset, 1);
  // The listing, every entry (skipped ones too), the end.
  ASSERT_EQ(one.size(), names.size() + 2);
  EXPECT_EQ(one.front(), "listed " + std::to_string(names.size()));
  EXPECT_EQ(one.back(), "finished 18");
  const size_t p3 = position_of(names, "p3.jpg");
  // Cut before " total" because the running total depends on how many marked pictures the folder
  // happens to list before p3. The printed index is 0-based, hence p3 - 1.
  EXPECT_EQ(one[p3].substr(0, one[p3].find(" total")),
            std::to_string(p3 - 1) + "/" + std::to_string(names.size()) +
                " p3.jpg kind 3 name p3 out " + dataset.label_dir() +
                "/p3.jpg [3,40 ] [10,23 ] size 76x54");
  EXPECT_TRUE(one[p3].ends_with(" line")) << one[p3];
  const size_t notes = position_of(names, "notes.txt");
  EXPECT_NE(one[notes].find("notes.txt kind 0 name  out  [] [] total"),
            std::string::npos)
      << one[notes];
  for (const int jobs : {2, 8}) {
    EXPECT_EQ(feature_calls(dataset, jobs), one) << jobs;
  }
  // Traces change nothing else.
  const std::vector<std::string> traced = feature_calls(dataset, 4, true);
  ASSERT_EQ(traced.size(), one.size());
  // Skips the first and last calls, which concern the whole run and carry no trace. The skipped
  // entries in between are traced like the others.
  for (size_t k = 1; k + 1 < traced.size(); ++k) {
    EXPECT_EQ(traced[k], one[k] + " traced");
  }
}

TEST(Feature, TheFailingEntryIsTheLastAndAThrowingFeatureEndsTheRun) {
  TestDataset dataset;
  dataset.add_picture("a");
  dataset.add_annotation("a", {{"dog", 1, 1, 9, 9}});
  dataset.add_picture("b");
  dataset.add_annotation_text("b", "<annotation>");
  dataset.add_picture("c");
  const std::vector<std::string> names = listing(dataset.jpg_dir());
  const size_t b = position_of(names, "b.jpg");
  const std::vector<std::string> calls = feature_calls(dataset, 1);
  // Nothing after b, no end; b printed no line.
  ASSERT_EQ(calls.size(), b + 2);
  EXPECT_NE(calls[b].find(" b.jpg kind 0 name b out  [] [] total"),
            std::string::npos)
      << calls[b];
  EXPECT_NE(calls[b].find("no-line error"), std::string::npos) << calls[b];
  EXPECT_EQ(calls.back(), "threw");
  for (const int jobs : {2, 8}) {
    EXPECT_EQ(feature_calls(dataset, jobs), calls) << jobs;
  }

  // b becomes a missing-xml entry. If b is listed first, its broken annotation would otherwise
  // fail before the listener gets to throw.
  std::filesystem::remove(dataset.xml_dir() + "/b.xml");
  NotingFeature listener;
  listener.throw_at = 0;
  RecordingConsole console;
  RunOptions options;
  options.features = {&listener};
  EXPECT_THROW(mark_images({"quillbox", dataset.root()}, console, options),
               WriteError);
  // The "listed" call and the first entry's. No "finished" call follows when a feature throws.
  EXPECT_EQ(listener.calls.size(), 2u);
  EXPECT_EQ(console.lines.size(), 1u);  // the first entry's line, no summary
}

// Makes a text of each picture entry where it is decided, from what
// deciding read; can fail deciding one entry.
class DecidingFeature : public FeatureOf<std::string> {
 public:
  // Asks for the parsed annotation to be handed to decide_entry(). It is still null for a picture
  // without annotation, which the "no tree" text covers.
  FeatureNeeds needs() const override { return {.tree = true}; }
  std::optional<std::string> decide_entry(const EntryReading& r) override {
    if (r.outcome.name == fail_at) {
      throw ImageLibraryError(r.jpg_in_file, "the feature failed");
    }
    return r.outcome.name + (r.tree ? " parsed" : " no tree") + " " +
           std::to_string(r.outcome.boxes.label_bboxes.size());
  }
  // data is null when nothing was made for the entry, as for notes.txt, so it is tested before
  // use.
  void committed_entry(const CommittedEntry& e, std::string* data) override {
    seen.push_back(e.entry + ": " + (data ? *data : "nothing"));
  }

  std::string fail_at;
  std::vector<std::string> seen;
};

TEST(Feature, DataMadeWhereDecidedArrivesWithItsEntry) {
  TestDataset dataset;
  add_mixed_entries(dataset);
  std::vector<std::string> one;
  // The run with one job must come first, because it fills the reference that the other runs are
  // compared with.
  for (const int jobs : {1, 3, 8}) {
    std::filesystem::remove_all(dataset.label_dir());
    DecidingFeature feature;
    RecordingConsole console;
    RunOptions options{.jobs = jobs};
    options.features = {&feature};
    mark_images({"quillbox", dataset.root(), "dog"}, console, options);
    if (jobs == 1) {
      one = feature.seen;
      EXPECT_NE(std::find(one.begin(), one.end(), "p3.jpg: p3 parsed 1"),
                one.end());
      EXPECT_NE(std::find(one.begin(), one.end(), "notes.txt: nothing"),
                one.end());
    }
    EXPECT_EQ(feature.seen, one) << jobs;
  }
}

// A feature that fails deciding an entry ends the run at that entry, once
// the entry's own line and picture are out, whatever the jobs.
TEST(Feature, AFailingDecideEndsTheRunAfterItsEntrysOwnOutput) {
  TestDataset dataset;
  for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
    dataset.add_picture(name);
    dataset.add_annotation(name, {{"dog", 1, 1, 9, 9}});
  }
  const std::vector<std::string> names = listing(dataset.jpg_dir());
  const size_t failing = 2;  // the third entry of the listing
  // The picture names are single letters, so the first character is the name without ".jpg".
  const std::string failing_name = names[failing].substr(0, 1);
  for (const int jobs : {1, 4}) {
    std::filesystem::remove_all(dataset.label_dir());
    DecidingFeature feature;
    feature.fail_at = failing_name;
    RecordingConsole console;
    RunOptions options{.jobs = jobs};
    options.features = {&feature};
    EXPECT_THROW(mark_images({"quillbox", dataset.root()}, console, options),
                 ImageLibraryError);
    // The first three entries have their lines, the failing one included. A failure in
    // decide_entry() is held back until the entry's own output is out, and with 4 jobs nothing of
    // later entries may show.
    ASSERT_EQ(console.lines.size(), failing + 1) << jobs;
    EXPECT_NE(console.lines.back().find(failing_name), std::string::npos);
    std::vector<std::string> written;
    // k <= failing includes the failing entry's own picture, unlike a broken annotation, where the
    // failing entry leaves no file.
    for (size_t k = 0; k <= failing; ++k) written.push_back(names[k]);
    std::sort(written.begin(), written.end());
    EXPECT_EQ(dataset.label_files(), written) << jobs;
  }
}

}  // namespace
}  // namespace quillbox
