// The command with --html, end to end: what it adds to label/, and that it
// changes nothing else a run prints or writes.
#include <algorithm>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "tests/quillbox_process.h"
#include "tests/test_dataset.h"

namespace quillbox {
namespace {

using testing::ProcessResult;
using testing::read_file;
using testing::run_quillbox;
using testing::TestDataset;

// Every file under `folder` (its subfolders too) by relative path, with
// its bytes.
std::map<std::string, std::string> files_under(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& item :
       std::filesystem::recursive_directory_iterator(folder)) {
    if (item.is_regular_file()) {
      files[std::filesystem::relative(item.path(), folder)] =
          read_file(item.path());
    }
  }
  return files;
}

// Marked, no-labels and missing-annotation entries, and a file that is no
// picture entry at all.
// The data a written page holds: the text of its data block.
std::string data_of(const std::string& page) {
  const std::string open = "<script type=\"application/json\" id=\"data\">";
  const size_t start = page.find(open);
  if (start == std::string::npos) return "";
  const size_t from = start + open.size();
  return page.substr(from, page.find("</script>", from) - from);
}

void fill(const TestDataset& dataset) {
  for (int k = 0; k < 12; ++k) {
    const std::string name = std::string("p").append(std::to_string(k));
    dataset.add_picture(name, 500, 375);
    if (k % 3 == 1) dataset.add_annotation(name, {{"dog", 10, 20, 300, 200}});
    if (k % 3 == 2) dataset.add_annotation(name, {{"bird", 5, 5, 50, 50}});
  }
  testing::write_file(dataset.jpg_dir() + "/notes.txt", "not a picture");
}

TEST(HtmlOption, AddsThePageAndThumbnailsAndChangesNothingElse) {
  TestDataset dataset;
  fill(dataset);
  for (const char* export_empty : {"1", ""}) {
    std::filesystem::remove_all(dataset.label_dir());
    const ProcessResult plain =
        run_quillbox({"-j", "1", dataset.root(), "dog", "1", export_empty});
    ASSERT_EQ(plain.exit_status, 0) << plain.err;
    const std::map<std::string, std::string> plain_files =
        files_under(dataset.label_dir());

    std::filesystem::remove_all(dataset.label_dir());
    const ProcessResult html = run_quillbox(
        {"--html", "-j", "4", dataset.root(), "dog", "1", export_empty});
    EXPECT_EQ(html.exit_status, 0);
    EXPECT_EQ(html.err, "");
    EXPECT_EQ(html.out, plain.out);
    std::map<std::string, std::string> html_files =
        files_under(dataset.label_dir());

    EXPECT_FALSE(html_files["index.html"].empty());
    // One outcome letter per picture entry: upper case when written.
    const std::string data = data_of(html_files["index.html"]);
    const size_t kinds = data.find("\"kinds\":\"") + 9;
    std::string letters = data.substr(kinds, data.find('"', kinds) - kinds);
    std::sort(letters.begin(), letters.end());
    EXPECT_EQ(letters, export_empty[0] ? "MMMMNNNNXXXX" : "MMMMnnnnxxxx");
    html_files.erase("index.html");
    // A thumbnail of each written picture, no more.
    for (const auto& [path, bytes] : plain_files) {
      const std::string thumb = ".thumbs/" + path;
      ASSERT_TRUE(html_files.count(thumb)) << thumb;
      const cv::Mat im =
          cv::imdecode(std::vector<unsigned char>(html_files[thumb].begin(),
                                                  html_files[thumb].end()),
                       cv::IMREAD_COLOR);
      EXPECT_EQ(im.size(), cv::Size(250, 187)) << thumb;
      html_files.erase(thumb);
    }
    // And the pictures themselves, byte for byte.
    EXPECT_TRUE(html_files == plain_files) << export_empty;
    EXPECT_EQ(plain_files.size(), export_empty[0] ? 12u : 4u);
  }
}

TEST(HtmlOption, AFailedRunWritesNoPageAndKeepsTheEarlierOne) {
  TestDataset dataset;
  fill(dataset);
  dataset.add_annotation_text("p4", "<annotation>");
  ProcessResult r = run_quillbox({"--html", dataset.root()});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_FALSE(std::filesystem::exists(dataset.label_dir() + "/index.html"));

  dataset.add_annotation("p4", {{"dog", 1, 1, 9, 9}});
  r = run_quillbox({"--html", dataset.root()});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const std::string page = read_file(dataset.label_dir() + "/index.html");

  dataset.add_annotation_text("p7", "<annotation><object>");
  r = run_quillbox({"--html", "-j", "3", dataset.root()});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(read_file(dataset.label_dir() + "/index.html"), page);
  // No temporary file is left behind.
  for (const auto& [path, bytes] : files_under(dataset.label_dir())) {
    EXPECT_EQ(path.find(".tmp"), std::string::npos) << path;
  }
}

// A picture that cannot be decoded, fifth in the listing, ends the run
// there: the thumbnails of the entries before it are written, and none of
// those after it, whatever the number of jobs.
TEST(HtmlOption, AFailingEntryLeavesTheSameFilesForEveryJobCount) {
  TestDataset dataset;
  for (int k = 0; k < 24; ++k) {
    const std::string name = std::string("p").append(std::to_string(k));
    dataset.add_picture(name, 500, 375);
    dataset.add_annotation(name, {{"dog", 10, 20, 300, 200}});
  }
  std::vector<std::string> listing;
  for (const auto& item :
       std::filesystem::directory_iterator(dataset.jpg_dir())) {
    listing.push_back(item.path().filename());
  }
  // directory_iterator lists the folder as readdir does, the run's order.
  testing::write_file(dataset.jpg_dir() + "/" + listing[4], "no picture");

  std::map<std::string, std::string> one_job;
  for (const char* jobs : {"1", "15"}) {
    std::filesystem::remove_all(dataset.label_dir());
    const ProcessResult r =
        run_quillbox({"--html", "-j", jobs, dataset.root()});
    EXPECT_EQ(r.exit_status, 1) << jobs;
    const std::map<std::string, std::string> files =
        files_under(dataset.label_dir());
    EXPECT_EQ(files.count(".thumbs/" + listing[3]), 1u) << jobs;
    EXPECT_EQ(files.count(".thumbs/" + listing[5]), 0u) << jobs;
    if (one_job.empty()) {
      one_job = files;
    } else {
      EXPECT_EQ(files, one_job) << jobs;
    }
  }
}

// An output the page cannot have is known before the run: nothing is
// written.
TEST(HtmlOption, ThumbnailFolderThatIsAFileFailsBeforeAnyPicture) {
  TestDataset dataset;
  fill(dataset);
  std::filesystem::create_directories(dataset.label_dir());
  testing::write_file(dataset.label_dir() + "/.thumbs", "a file");
  const ProcessResult r = run_quillbox({"--html", "-j", "4", dataset.root()});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "quillbox: error: " + dataset.label_dir() +
                       "/.thumbs: cannot create folder: Not a directory\n");
  EXPECT_EQ(files_under(dataset.label_dir()).size(), 1u);
}

// The page's findings are those of the entries the run took; under a
// subset an annotation whose picture was left out is no orphan.
TEST(HtmlOption, FindingsOfTheEntriesTaken) {
  TestDataset dataset;
  dataset.add_picture("a");  // neither has an annotation: a finding each
  dataset.add_picture("b");
  dataset.add_annotation_text("ghost", "<annotation/>");
  const std::string set = dataset.root() + "/set.txt";
  testing::write_file(set, "b\n");
  const std::string page = dataset.label_dir() + "/index.html";

  ASSERT_EQ(
      run_quillbox({"--html", "--image-set", set, dataset.root()}).exit_status,
      0);
  std::string script = data_of(read_file(page));
  EXPECT_NE(script.find("\"names\":[\"b\"]"), std::string::npos);
  EXPECT_NE(script.find("no annotation " + dataset.xml_dir() + "/b.xml"),
            std::string::npos);
  EXPECT_EQ(script.find("a.jpg"), std::string::npos);
  EXPECT_NE(script.find("\"orphans\":[]"), std::string::npos);

  ASSERT_EQ(run_quillbox({"--html", dataset.root()}).exit_status, 0);
  script = data_of(read_file(page));
  EXPECT_NE(script.find("no annotation " + dataset.xml_dir() + "/a.xml"),
            std::string::npos);
  EXPECT_NE(script.find("\"orphans\":[\"" + dataset.xml_dir() +
                        "/ghost.xml: annotation-without-picture"),
            std::string::npos);
}

// With --colors the data gives each label the colour its boxes are drawn
// in; without, it names none (the page shows red and blue).
TEST(HtmlOption, TheLabelsColoursAreThoseTheBoxesAreDrawnIn) {
  TestDataset dataset;
  dataset.add_picture("p", 320, 240);
  dataset.add_annotation(
      "p", {{"dog", 20, 20, 140, 220}, {"cat", 180, 20, 300, 220}});
  const std::string colors = dataset.root() + "/colors.txt";
  testing::write_file(colors, "cat #20c040\n");
  const std::string page = dataset.label_dir() + "/index.html";

  ASSERT_EQ(run_quillbox({"--html", dataset.root()}).exit_status, 0);
  const std::string plain = data_of(read_file(page));
  ASSERT_NE(plain.find("\"labels\":"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("\"colors\":"), std::string::npos);

  for (const char* choice : {"auto", colors.c_str()}) {
    SCOPED_TRACE(choice);
    const ProcessResult r =
        run_quillbox({"--html", "--colors", choice, dataset.root()});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::string script = data_of(read_file(page));
    const size_t labels = script.find("\"labels\":[\"dog\",\"cat\"],");
    const size_t at = script.find("\"colors\":[\"#");
    ASSERT_NE(labels, std::string::npos) << script;
    ASSERT_NE(at, std::string::npos) << script;
    // "#rrggbb" per label, in the order of the labels.
    const std::string dog = script.substr(at + 12, 6);
    const std::string cat = script.substr(at + 22, 6);
    if (choice == colors) {
      EXPECT_EQ(cat, "20c040");
    }
    const cv::Mat im = cv::imread(dataset.label_dir() + "/p.jpg");
    // Each box's left edge, in the middle of its height.
    const struct {
      std::string color;
      cv::Point edge;
    } boxes[] = {{dog, {20, 120}}, {cat, {180, 120}}};
    for (const auto& box : boxes) {
      const cv::Vec3b& drawn = im.at<cv::Vec3b>(box.edge);
      const int rgb[3] = {std::stoi(box.color.substr(0, 2), nullptr, 16),
                          std::stoi(box.color.substr(2, 2), nullptr, 16),
                          std::stoi(box.color.substr(4, 2), nullptr, 16)};
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(drawn[2 - c], rgb[c], 40) << box.color << " " << c;
      }
    }
  }
}

}  // namespace
}  // namespace quillbox
