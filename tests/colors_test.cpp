// --colors as a user sees it: the outlines drawn in each label's colour,
// the same in two datasets, and a bad colour table refused by its line.
#include <filesystem>

#include <gtest/gtest.h>

#include "marking/label_colors.h"
#include "tests/quillbox_process.h"
#include "tests/test_dataset.h"

namespace quillbox {
namespace {

using testing::ProcessResult;
using testing::run_quillbox;

// BGR of 0xRRGGBB.
cv::Vec3b bgr(unsigned rgb) {
  return cv::Vec3b(rgb & 0xff, (rgb >> 8) & 0xff, (rgb >> 16) & 0xff);
}

double distance(const cv::Vec3b& a, const cv::Vec3b& b) {
  return cv::norm(cv::Vec3d(a) - cv::Vec3d(b));
}

// The colour on the left edge of a box drawn from `xmin` between y 20 and
// 120, as the candidate of `candidates` nearest to it (JPEG moves every
// colour a little), or "grey" when nothing was drawn there.
std::string outline_color(const std::string& picture, int xmin,
                          const std::map<std::string, cv::Vec3b>& candidates) {
  const cv::Mat im = testing::read_picture(picture);
  const cv::Vec3b& pixel = im.at<cv::Vec3b>(70, xmin);
  if (testing::is_grey(pixel)) return "grey";
  std::string nearest;
  double best = 1e9;
  for (const auto& [name, color] : candidates) {
    if (distance(pixel, color) < best) {
      best = distance(pixel, color);
      nearest = name;
    }
  }
  return nearest;
}

// The palette by the names the README gives its colours.
std::map<std::string, cv::Vec3b> palette_names() {
  const char* const kNames[] = {"red",    "green",  "yellow", "blue",
                                "orange", "purple", "cyan",   "magenta",
                                "lime",   "teal",   "brown",  "navy"};
  std::map<std::string, cv::Vec3b> named;
  for (size_t k = 0; k < std::size(kNames); ++k) {
    const cv::Scalar c = label_palette()[k];
    named[kNames[k]] = cv::Vec3b(c[0], c[1], c[2]);
  }
  return named;
}

TEST(Colors, AutoGivesALabelTheSameColourInEveryDatasetAndSpreadsTheFrequent) {
  // bird and horse share a palette colour (cyan); bird is drawn more often
  // in the first dataset and keeps it, so horse takes the next (magenta).
  testing::TestDataset first;
  for (const char* name : {"a", "b", "c"}) {
    first.add_picture(name);
    first.add_annotation(
        name, {{"bird", 20, 20, 100, 120}, {"dog", 150, 20, 250, 120}});
  }
  first.add_picture("h");
  first.add_annotation("h", {{"horse", 20, 20, 100, 120}});
  testing::TestDataset second;
  second.add_picture("d");
  second.add_annotation(
      "d", {{"dog", 150, 20, 250, 120}, {"horse", 20, 20, 100, 120}});
  for (const char* jobs : {"1", "4"}) {
    for (const auto* dataset : {&first, &second}) {
      const ProcessResult r =
          run_quillbox({"-j", jobs, "--colors", "auto", dataset->root()});
      ASSERT_EQ(r.exit_status, 0) << r.err;
      EXPECT_EQ(r.err, "");
    }
    const auto named = palette_names();
    const std::string a = first.label_dir() + "/a.jpg";
    EXPECT_EQ(outline_color(a, 20, named), "cyan");
    EXPECT_EQ(outline_color(a, 150, named), "teal");
    EXPECT_EQ(outline_color(first.label_dir() + "/h.jpg", 20, named),
              "magenta");
    // Alone with dog, horse keeps its own colour; dog has the same in both.
    const std::string d = second.label_dir() + "/d.jpg";
    EXPECT_EQ(outline_color(d, 150, named), "teal");
    EXPECT_EQ(outline_color(d, 20, named), "cyan");
  }
}

TEST(Colors, TableColoursItsLabelsAndLabelsStillChooseWhatIsDrawn) {
  testing::TestDataset dataset;
  dataset.add_picture("p", 400, 240);
  dataset.add_annotation("p", {{"dog", 20, 20, 100, 120},
                               {"traffic light", 150, 20, 250, 120},
                               {"cat", 300, 20, 380, 120}});
  const std::string table = dataset.root() + "/colors.txt";
  testing::write_file(table,
                      "dog #00ff00\n"
                      "\"traffic light\" #ffffff\n");
  std::map<std::string, cv::Vec3b> candidates = palette_names();
  candidates["pure green"] = bgr(0x00ff00);
  candidates["white"] = bgr(0xffffff);
  const std::string out = dataset.label_dir() + "/p.jpg";

  ProcessResult r = run_quillbox({"--colors", table, dataset.root(), "dog"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(outline_color(out, 20, candidates), "pure green");
  EXPECT_EQ(outline_color(out, 150, candidates), "white");
  // Not in the table: its own palette colour, as with auto.
  EXPECT_EQ(outline_color(out, 300, candidates), "magenta");

  // Without the other labels, only dog is drawn.
  r = run_quillbox({"--colors", table, dataset.root(), "dog", ""});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(outline_color(out, 20, candidates), "pure green");
  EXPECT_EQ(outline_color(out, 150, candidates), "grey");
  EXPECT_EQ(outline_color(out, 300, candidates), "grey");
}

TEST(Colors, BadTableIsAUsageErrorNamingTheLine) {
  testing::TestDataset dataset;
  dataset.add_picture("p");
  const std::string table = dataset.root() + "/colors.txt";
  testing::write_file(table, "dog #00ff00\ncat green\n");
  const struct Case {
    std::string file;
    std::string err;
  } kCases[] = {
      {table, "quillbox: error: " + table +
                  ":2: bad colour \"green\": expected #rrggbb\n"},
      {dataset.root() + "/none",
       "quillbox: error: " + dataset.root() +
           "/none: cannot read colour table: No such file or directory\n"},
  };
  for (const Case& c : kCases) {
    const ProcessResult r = run_quillbox({"--colors", c.file, dataset.root()});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_FALSE(std::filesystem::exists(dataset.label_dir()));
}

}  // namespace
}  // namespace quillbox
