/*
 * Checks how argument positions map to settings, which folders come out of the root, and how entry
 * names are split. The cases are tables of literal inputs with their expected results, and no
 * dataset is needed because nothing here reads a file.
 */
#include "run/run_settings.h"

#include <gtest/gtest.h>

#include "base/error.h"

namespace quillbox {
namespace {

using Labels = std::optional<std::vector<std::string>>;

// A flag is judged only by being empty, so "0", "no" and "false" all count as true. The rows also
// keep a missing label argument (no list) apart from an empty one (a list with one empty label).
TEST(RunSettings, ArgumentsByPosition) {
  struct Case {
    std::vector<std::string> argv;
    Labels labels;
    bool draw_other;
    bool export_empty;
  } const kCases[] = {
      {{"q", "d"}, std::nullopt, true, true},
      {{"q", "d", "a|b"}, Labels({"a", "b"}), true, true},
      {{"q", "d", ""}, Labels({""}), true, true},
      {{"q", "d", "a||b|"}, Labels({"a", "", "b", ""}), true, true},
      {{"q", "d", " a |B"}, Labels({" a ", "B"}), true, true},
      {{"q", "d", "x", ""}, Labels({"x"}), false, true},
      {{"q", "d", "x", "0", "false"}, Labels({"x"}), true, true},
      {{"q", "d", "x", "no", ""}, Labels({"x"}), true, false},
      {{"q", "d", "x", "", "", "ignored", ""}, Labels({"x"}), false, false},
  };
  for (const Case& c : kCases) {
    const RunSettings s = make_run_settings(c.argv);
    EXPECT_EQ(s.in_dir, "d");
    EXPECT_EQ(s.choice.labels_to_draw, c.labels) << c.argv.size();
    EXPECT_EQ(s.choice.draw_other_labels, c.draw_other) << c.argv.size();
    EXPECT_EQ(s.export_empty_label_file, c.export_empty) << c.argv.size();
  }
}

TEST(RunSettings, FoldersAndFixedStyle) {
  const RunSettings s = make_run_settings({"q", "data/voc/"});
  EXPECT_EQ(s.jpg_in_dir, "data/voc/JPEGImages");
  EXPECT_EQ(s.xml_in_dir, "data/voc/Annotations");
  EXPECT_EQ(s.label_out_dir, "data/voc/label");
  EXPECT_EQ(make_run_settings({"q", "/d"}).label_out_dir, "/d/label");
  // An empty root gives a relative folder. A '/' added here would point at the root of the file
  // system instead.
  EXPECT_EQ(make_run_settings({"q", ""}).label_out_dir, "label");
  // No argument reaches the margin or the style, so these are their defaults.
  EXPECT_EQ(s.choice.margin, 0);
  EXPECT_EQ(s.style.label_color, cv::Scalar(0, 0, 255));
  EXPECT_EQ(s.style.other_color, cv::Scalar(255, 0, 0));
  EXPECT_EQ(s.style.font, cv::FONT_HERSHEY_SIMPLEX);
}

TEST(RunSettings, MissingDatasetRootIsAnArgumentError) {
  // Only a missing entry 1 throws. An empty one is accepted, as the folder test shows.
  EXPECT_THROW(make_run_settings({"q"}), ArgumentError);
  EXPECT_THROW(make_run_settings({}), ArgumentError);
}

// The rows with leading dots fix the edge of the rule: ".jpg" is all base name, while "x." has a
// lone dot as its extension.
TEST(RunSettings, SplitExtensionLikeABaseName) {
  struct Case {
    const char* entry;
    const char* base;
    const char* ext;
  } const kCases[] = {
      {"pic.jpg", "pic", ".jpg"}, {"a.b.jpg", "a.b", ".jpg"},
      {".jpg", ".jpg", ""},       {"...jpg", "...jpg", ""},
      {"..a.jpg", "..a", ".jpg"}, {"noext", "noext", ""},
      {"x.", "x", "."},           {"a b.jpg", "a b", ".jpg"},
  };
  for (const Case& c : kCases) {
    const SplitName got = split_extension(c.entry);
    EXPECT_EQ(got.base, c.base) << c.entry;
    EXPECT_EQ(got.ext, c.ext) << c.entry;
  }
}

}  // namespace
}  // namespace quillbox
