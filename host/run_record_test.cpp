/*
 * Runs the marking pass over a small dataset on disk and checks which values a RunRecord holds
 * afterwards, for completed and for failed runs. A test adds files to the fixture's dataset, calls
 * run or run_with_argv, and then reads record_. Dataset, console and record are shared by the runs
 * within one test, so a test that runs again first assigns a fresh RunRecord; otherwise members
 * the new run never reaches would still show the earlier run's values.
 */
#include "host/run_record.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "base/error.h"
#include "run/mark_images.h"
#include "tests/test_dataset.h"

namespace quillbox {
namespace {

using testing::RecordingConsole;
using testing::TestDataset;

class RunRecordTest : public ::testing::Test {
 protected:
  // Runs over the dataset with `extra` arguments after the root, filling
  // record_; returns what the run threw, or null.
  std::exception_ptr run(std::vector<std::string> extra,
                         bool decode_every_picture = true) {
    std::vector<std::string> argv = {"quillbox", dataset_.root()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return run_with_argv(argv, decode_every_picture);
  }

  // As the module runs: the settings are recorded once they are made.
  std::exception_ptr run_with_argv(const std::vector<std::string>& argv,
                                   bool decode_every_picture = true) {
    // Keeps a reference to record_, so what it fills stays readable after the recorder is gone.
    RunRecorder recorder(record_);
    RunOptions options;
    options.decode_every_picture = decode_every_picture;
    options.trace_entries = true;
    options.features.push_back(&recorder);
    try {
      // Inside the try: when making the settings throws, the assignment never happens and settings
      // stays unset.
      record_.settings = make_run_settings(argv);
      mark_images(*record_.settings, console_, options);
    } catch (...) {
      // Handed back rather than thrown on, so a test can still look at the partly filled record.
      return std::current_exception();
    }
    return nullptr;
  }

  TestDataset dataset_;
  RecordingConsole console_;
  RunRecord record_;
};

TEST_F(RunRecordTest, HoldsTheLastValuesOfACompletedRun) {
  dataset_.add_picture("p", 320, 240);
  // The cat's corners are given in reverse, (300, 200) before (180, 60), to show that the recorded
  // box is ordered: 180, 60, 300, 200. The third object has no name.
  dataset_.add_annotation("p", {{"dog", 20, 60, 140, 200},
                                {"cat", 300, 200, 180, 60},
                                {std::nullopt, 1, 2, 3, 4}});
  ASSERT_EQ(run({"dog"}), nullptr);

  ASSERT_TRUE(record_.settings);
  EXPECT_EQ(record_.settings->in_dir, dataset_.root());
  EXPECT_TRUE(record_.style_reached);
  EXPECT_EQ(record_.names, std::vector<std::string>{"p.jpg"});
  EXPECT_EQ(record_.total_draw_file, 1);
  EXPECT_EQ(record_.i, 0u);
  EXPECT_EQ(record_.name, "p");
  EXPECT_EQ(record_.ext, ".jpg");
  EXPECT_EQ(record_.xml_in_file, dataset_.xml_dir() + "/p.xml");
  EXPECT_EQ(record_.jpg_in_file, dataset_.jpg_dir() + "/p.jpg");
  EXPECT_EQ(record_.jpg_out_file, dataset_.label_dir() + "/p.jpg");
  ASSERT_TRUE(record_.im);
  // cv::Size is width then height, but at() takes row then column: (130, 20) below is y 130, x 20,
  // halfway down the dog's edge from 60 to 200. Pixels are blue, green, red.
  EXPECT_EQ(record_.im->size(), cv::Size(320, 240));
  // The picture as drawn: the dog's left edge is red.
  EXPECT_EQ(record_.im->at<cv::Vec3b>(130, 20), cv::Vec3b(0, 0, 255));

  ASSERT_TRUE(record_.tree);
  const std::vector<size_t> objs =
      record_.tree->find_all(record_.tree->root(), "object");
  ASSERT_EQ(objs.size(), 3u);
  ASSERT_TRUE(record_.obj);
  EXPECT_EQ(record_.obj->index, objs[2]);
  // An element's index means something only within its own tree, so both must share one.
  EXPECT_EQ(record_.obj->tree, record_.tree);
  // The last object's corners, ordered.
  EXPECT_EQ(record_.xmin, 1);
  EXPECT_EQ(record_.ymax, 4);
  const LabeledBox dog{20, 60, 140, 200, "dog"};
  const LabeledBox cat{180, 60, 300, 200, "cat"};
  const LabeledBox unnamed{1, 2, 3, 4, std::nullopt};
  EXPECT_EQ(record_.label_bboxes, std::vector<LabeledBox>{dog});
  EXPECT_EQ(record_.other_bboxes, (std::vector<LabeledBox>{cat, unnamed}));
  // The last drawn box.
  ASSERT_TRUE(record_.bbox);
  // Drawing replaces the bndbox element that reading left here; std::get throws if the element is
  // still held.
  EXPECT_EQ(std::get<LabeledBox>(*record_.bbox), unnamed);
  EXPECT_EQ(record_.drawn_box, unnamed);
  // The outer optional says a label was reached, the inner one that it was absent.
  ASSERT_TRUE(record_.label_name);
  EXPECT_EQ(*record_.label_name, std::nullopt);
}

TEST_F(RunRecordTest, AFailedRunKeepsWhatItReached) {
  struct Case {
    const char* what;
    std::string xml;
    // Whether each member should be set once the run has failed.
    bool tree, obj, bbox_element, xmin;
  };
  // Each case fails one step later. In the last, xmin 1 is read before ymin "x" fails, so xmin
  // stays recorded without a finished box.
  const Case kCases[] = {
      {"not well-formed", "<a><b></a>", false, false, false, false},
      {"no bndbox", "<a><object><name>dog</name></object></a>", true, true,
       false, false},
      {"bad ymin",
       "<a><object><name>dog</name><bndbox><xmin>1</xmin><ymin>x</ymin>"
       "</bndbox></object></a>",
       true, true, true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    dataset_.add_picture("p");
    dataset_.add_annotation_text("p", c.xml);
    record_ = RunRecord();
    EXPECT_NE(run({}), nullptr);
    EXPECT_EQ(record_.name, "p");
    EXPECT_TRUE(record_.im);
    // Zero rather than unset, because the listing already set the count.
    EXPECT_EQ(record_.total_draw_file, 0);
    EXPECT_EQ(record_.tree != nullptr, c.tree);
    EXPECT_EQ(record_.obj.has_value(), c.obj);
    EXPECT_EQ(record_.bbox.has_value(), c.bbox_element);
    if (c.bbox_element) {
      EXPECT_TRUE(std::holds_alternative<RecordedElement>(*record_.bbox));
    }
    EXPECT_EQ(record_.xmin.has_value(), c.xmin);
    EXPECT_FALSE(record_.ymin);
    EXPECT_FALSE(record_.jpg_out_file);
    EXPECT_FALSE(record_.drawn_box);
  }
}

TEST_F(RunRecordTest, SettingsComeBeforeTheFolderStyleAfterTheListing) {
  // No picture folder: the listing fails once the output folder is made.
  std::filesystem::remove_all(dataset_.jpg_dir());
  EXPECT_NE(run({"dog"}), nullptr);
  EXPECT_TRUE(record_.settings);
  // This and the next two are set together when the listing is reported, which never happens here.
  EXPECT_FALSE(record_.style_reached);
  EXPECT_FALSE(record_.names);
  EXPECT_FALSE(record_.total_draw_file);

  record_ = RunRecord();
  // Only the program name, with no root folder, so making the settings fails.
  const std::exception_ptr error = run_with_argv({"quillbox"});
  ASSERT_NE(error, nullptr);
  EXPECT_THROW(std::rethrow_exception(error), ArgumentError);
  EXPECT_FALSE(record_.settings);
}

TEST_F(RunRecordTest, PicturesAreDecodedOnlyWhenAskedOrWritten) {
  dataset_.add_picture("p");
  struct Case {
    bool decode_every_picture;
    std::vector<std::string> extra;
    bool im;
  };
  const Case kCases[] = {
      {true, {"dog", "", ""}, true},    // decoded though not written
      {false, {"dog", "", ""}, false},  // never used, never decoded
      {false, {"dog"}, true},           // the notice copy is written
  };
  for (const Case& c : kCases) {
    record_ = RunRecord();
    ASSERT_EQ(run(c.extra, c.decode_every_picture), nullptr);
    // Tests presence, not content: an unset im means no decoding was tried.
    EXPECT_EQ(record_.im.has_value(), c.im) << c.decode_every_picture;
    EXPECT_EQ(console_.lines.back(), "");
  }
}

TEST_F(RunRecordTest,
       AnUndecodablePictureIsRecordedEmptyAndFailsOnlyIfWritten) {
  dataset_.add_annotation("p", {{"dog", 1, 2, 3, 4}});
  testing::write_file(dataset_.jpg_dir() + "/p.jpg", "not a picture");
  EXPECT_EQ(run({"cat", "", ""}), nullptr);
  ASSERT_TRUE(record_.im);
  // Set but empty tells a failed decode from one never tried.
  EXPECT_TRUE(record_.im->empty());

  record_ = RunRecord();
  EXPECT_NE(run({"dog"}), nullptr);
  ASSERT_TRUE(record_.im);
  EXPECT_TRUE(record_.im->empty());
  // The annotation was read before writing failed, so its box remains.
  EXPECT_EQ(record_.label_bboxes->size(), 1u);
  // A marked picture's output name is recorded only after its boxes are drawn and encoded.
  EXPECT_FALSE(record_.jpg_out_file);
}

}  // namespace
}  // namespace quillbox
