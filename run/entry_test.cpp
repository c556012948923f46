/*
 * Checks that findings built from what deciding an entry already read equal the findings of a
 * check that opens the files itself. A small feature runs the check inside mark_entry, and its
 * lines travel in the result's feature_data until a hand-made commit copies them out for
 * comparison. No entry is really committed, so nothing is printed or written to the output folder.
 */
#include "run/entry.h"

#include <gtest/gtest.h>

#include "check/entry_check.h"
#include "run/run_settings.h"
#include "tests/test_dataset.h"
#include "tests/test_pictures.h"

namespace quillbox {
namespace {

std::vector<std::string> lines_of(const EntryCheck& check) {
  std::vector<std::string> lines;
  for (const Finding& finding : check.findings) {
    lines.push_back(finding_line(finding));
  }
  return lines;
}

// A check made from what deciding an entry read gives the lines of a
// check that reads the files itself, whether the entry's picture was
// decoded (notice copies written) or not.
// Checks each entry from what deciding it read, as the run's features do.
class CheckLines : public FeatureOf<std::vector<std::string>> {
 public:
  // Keeps a reference, so the settings must outlive the feature.
  explicit CheckLines(const CheckSettings& settings) : settings_(settings) {}
  FeatureNeeds needs() const override { return {.header = true, .tree = true}; }
  std::optional<std::vector<std::string>> decide_entry(
      const EntryReading& reading) override {
    return lines_of(check_entry(settings_, reading.names, reading));
  }
  void committed_entry(const CommittedEntry& /*entry*/,
                       std::vector<std::string>* lines) override {
    // `seen` is dereferenced without a test, so it must be set before an entry with data is
    // committed; an entry without data leaves it as it was.
    if (lines) *seen = *lines;
  }
  std::vector<std::string>* seen = nullptr;

 private:
  const CheckSettings& settings_;
};

TEST(EntryCheck, FromARunsReadingAsFromTheFiles) {
  testing::TestDataset dataset;
  const cv::Mat scene = testing::scene_picture(64, 48);
  const std::string jpeg = testing::encoded_picture(scene, ".jpg");
  const auto put = [&](const std::string& name, const std::string& bytes) {
    testing::write_file(dataset.jpg_dir() + "/" + name + ".jpg", bytes);
  };
  put("plain", jpeg);
  dataset.add_annotation("plain", {{"dog", 1, 1, 20, 20}});
  // The box reaches x 60, which fits the stored 64 by 48 pixels but not the 48 by 64 of the turned
  // picture.
  put("turned", testing::with_exif_orientation(jpeg, 6));
  dataset.add_annotation("turned", {{"dog", 1, 1, 60, 40}});
  // PNG bytes under a ".jpg" name, so the name and the content disagree.
  put("png", testing::encoded_picture(scene, ".png"));
  dataset.add_annotation("png", {{"cat", 1, 1, 20, 20}});
  put("sized", jpeg);
  // The annotation claims a width of 99 for a picture 64 wide; xmax 90 lies inside the claim but
  // outside the picture.
  dataset.add_annotation_text(
      "sized",
      "<annotation><size><width>99</width><height>48</height></size>"
      "<object><name>dog</name><bndbox><xmin>1</xmin><ymin>1</ymin>"
      "<xmax>90</xmax><ymax>20</ymax></bndbox></object></annotation>");
  put("lonely", jpeg);  // no annotation
  const std::vector<std::string> names = {"lonely.jpg", "plain.jpg",
                                          "png.jpg",    "sized.jpg",
                                          "turned.jpg", "notes.txt"};
  const CheckSettings check_settings = make_check_settings(dataset.root());

  for (const char* export_empty : {"1", ""}) {
    const RunSettings settings =
        make_run_settings({"", dataset.root(), "dog", "1", export_empty});
    CheckLines feature(check_settings);
    // Holds a bare pointer to the feature, which therefore has to live through every mark_entry
    // call below.
    const EntryOptions options{.features = {&feature}};
    for (size_t i = 0; i < names.size(); ++i) {
      EntryResult result = mark_entry(settings, names, i, options);
      ASSERT_FALSE(result.error) << names[i];
      ASSERT_FALSE(result.feature_error) << names[i];
      if (result.kind == EntryResult::Kind::kSkipped) {
        EXPECT_TRUE(result.feature_data.empty());
        continue;
      }
      ASSERT_EQ(result.feature_data.size(), 1u);
      std::vector<std::string> lines;
      // Points at this iteration's vector, so it is set anew before each commit.
      feature.seen = &lines;
      feature.committed(CommittedEntry{.index = i,
                                       .num = names.size(),
                                       .entry = names[i],
                                       .result = result,
                                       .total_draw_file = 0,
                                       .line_written = true,
                                       .decided = true,
                                       .error = nullptr},
                        result.feature_data[0].get());
      // This overload gets no reading and goes to the files, which makes it the reference for the
      // lines the feature produced.
      EXPECT_EQ(lines, lines_of(check_entry(check_settings, names, i)))
          << names[i] << " export_empty=" << export_empty;
    }
  }
  // The table holds a finding of each kind the reading feeds.
  std::string all;
  // Two empty lists would also compare equal above, so this makes sure the pictures really provoke
  // findings.
  for (size_t i = 0; i < names.size(); ++i) {
    for (const std::string& line :
         lines_of(check_entry(check_settings, names, i))) {
      all += line + "\n";
    }
  }
  for (const char* kind :
       {"missing-annotation", "exif-rotated", "not-jpeg", "size-mismatch"}) {
    EXPECT_NE(all.find(kind), std::string::npos) << kind << "\n" << all;
  }
}

}  // namespace
}  // namespace quillbox
