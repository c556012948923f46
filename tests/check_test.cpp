// quillbox --check run through the built command: one planted fault of
// each kind gives exactly its finding at its file and line, clean
// pictures give none, and nothing is created or changed.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "tests/quillbox_process.h"
#include "tests/test_dataset.h"

namespace quillbox {
namespace {

using testing::ProcessResult;
using testing::run_quillbox;
using testing::TestDataset;

struct VocObject {
  std::string name_element;  // "<name>dog</name>", or "<name/>"
  std::string xmin, ymin, xmax, ymax;
};

// A VOC annotation laid out one element per line: the size on line 2
// (when given), object k (from 0) on line 3 + 9 k, its name on the line
// after, its bndbox on the second, and xmin to ymax on the four after.
std::string voc(const std::string& size,
                const std::vector<VocObject>& objects) {
  std::string xml = "<annotation>\n" + size + "\n";
  for (const VocObject& o : objects) {
    xml += "  <object>\n    " + o.name_element + "\n    <bndbox>\n" +
           "      <xmin>" + o.xmin + "</xmin>\n" + "      <ymin>" + o.ymin +
           "</ymin>\n" + "      <xmax>" + o.xmax + "</xmax>\n" +
           "      <ymax>" + o.ymax + "</ymax>\n    </bndbox>\n  </object>\n";
  }
  return xml + "</annotation>\n";
}

std::string size_of(int width, int height) {
  return "  <size><width>" + std::to_string(width) + "</width><height>" +
         std::to_string(height) + "</height><depth>3</depth></size>";
}

VocObject dog(int xmin, int ymin, int xmax, int ymax) {
  return {"<name>dog</name>", std::to_string(xmin), std::to_string(ymin),
          std::to_string(xmax), std::to_string(ymax)};
}

// `jpeg` with an APP1 EXIF segment right after its start marker that
// declares `orientation`.
std::string with_exif_orientation(const std::string& jpeg, int orientation) {
  using namespace std::string_literals;
  const std::string tiff =
      "MM\0*\0\0\0\x08"s           // header, IFD0 at 8
      "\0\x01"s                    // one entry
      "\x01\x12\0\x03\0\0\0\x01"s  // orientation, SHORT, 1
      + std::string(1, '\0') + std::string(1, static_cast<char>(orientation)) +
      "\0\0"s + "\0\0\0\0"s;  // no next IFD
  const std::string payload = "Exif\0\0"s + tiff;
  const size_t length = payload.size() + 2;
  return jpeg.substr(0, 2) + "\xff\xe1"s + static_cast<char>(length >> 8) +
         static_cast<char>(length & 0xff) + payload + jpeg.substr(2);
}

std::string grey_jpeg(int width, int height) {
  return testing::jpeg_bytes(
      cv::Mat(height, width, CV_8UC3, cv::Scalar::all(testing::kGrey)));
}

// Every path under `root` with its size and modification time.
std::map<std::string, std::pair<uintmax_t, int64_t>> snapshot(
    const std::string& root) {
  std::map<std::string, std::pair<uintmax_t, int64_t>> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    struct stat info;
    ::lstat(e.path().c_str(), &info);
    files[e.path().string()] = {
        static_cast<uintmax_t>(info.st_size),
        int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec};
  }
  return files;
}

// The entries of `folder` in the order the system lists them.
std::vector<std::string> listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.push_back(e.path().filename().string());
  }
  return names;
}

// A dataset of clean pictures and one picture per kind of finding, with
// the lines that `quillbox --check ROOT 'dog|cat'` prints for it.
class PlantedFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string clean = voc(
        size_of(320, 240),
        {dog(10, 20, 100, 120), {"<name>cat</name>", "0", "0", "320", "240"}});
    for (const char* name : {"clean1", "clean2", "clean3"}) {
      dataset_.add_picture(name);
      dataset_.add_annotation_text(name, clean);
    }
    const std::string xml = dataset_.xml_dir() + "/";
    const std::string jpg = dataset_.jpg_dir() + "/";

    plant("missing", "",
          {jpg + "missing.jpg: missing-annotation: no annotation " + xml +
           "missing.xml"});
    dataset_.add_annotation_text("orphan", clean);
    orphan_ = xml + "orphan.xml: annotation-without-picture: no picture " +
              jpg + "orphan.jpg";
    plant("malformed",
          "<annotation>\n  <object>\n    <name>dog</name>\n  </object>\n"
          "</annotation>\n",
          {xml + "malformed.xml:2: malformed-annotation: object: missing "
                 "<bndbox> element"});
    plant("notwell", "<annotation>\n<object></annotation>\n",
          {xml + "notwell.xml:2: malformed-annotation: mismatched tag "
                 "(column 11)"});
    plant("badnumber",
          voc(size_of(320, 240), {{"<name>dog</name>", "1", "2", "12px", "4"}}),
          {xml + "badnumber.xml:8: malformed-annotation: bndbox/xmax: not a "
                 "whole number: \"12px\""});
    plant("noobjects", voc(size_of(320, 240), {}),
          {xml + "noobjects.xml: no-objects: no <object> element"});
    plant("emptylabel",
          voc(size_of(320, 240),
              {dog(1, 2, 3, 4), {"<name/>", "1", "2", "3", "5"}}),
          {xml + "emptylabel.xml:13: empty-label: object 2: empty <name>"});
    plant("unknown",
          voc(size_of(320, 240), {{"<name>dgo</name>", "1", "2", "3", "4"}}),
          {xml + "unknown.xml:4: unknown-label: object 1 \"dgo\": not among "
                 "the known labels"});
    plant("reversed", voc(size_of(320, 240), {dog(100, 20, 50, 120)}),
          {xml + "reversed.xml:6: reversed-corners: object 1 \"dog\": xmin "
                 "100 > xmax 50"});
    plant("emptybox", voc(size_of(320, 240), {dog(40, 20, 40, 120)}),
          {xml + "emptybox.xml:5: empty-box: object 1 \"dog\": zero width "
                 "(xmin = xmax = 40)"});
    plant(
        "outside",
        voc(size_of(320, 240), {dog(10, 20, 100, 120), dog(300, 20, 400, 120)}),
        {xml + "outside.xml:17: box-outside-picture: object 2 \"dog\": xmax "
               "400 > width 320 (partly outside the picture)"});
    plant("wholly", voc(size_of(320, 240), {dog(10, -90, 100, -20)}),
          {xml + "wholly.xml:7: box-outside-picture: object 1 \"dog\": ymin "
                 "-90 < 0, ymax -20 < 0 (wholly outside the picture)"});
    plant("duplicate",
          voc(size_of(320, 240),
              {dog(10, 20, 100, 120), dog(5, 5, 9, 9), dog(10, 20, 100, 120)}),
          {xml + "duplicate.xml:21: duplicate-box: object 3 \"dog\": same "
                 "label and corners as object 1"});
    plant("nosize", voc("", {dog(10, 20, 100, 120)}),
          {xml + "nosize.xml: size-missing: no <size> element"});
    plant("zerosize", voc(size_of(0, 240), {dog(10, 20, 100, 120)}),
          {xml + "zerosize.xml:2: size-missing: size/width: 0 is not above 0"});
    plant("mismatch", voc(size_of(640, 480), {dog(10, 20, 100, 120)}),
          {xml + "mismatch.xml:2: size-mismatch: size 640x480 differs from the "
                 "picture's 320x240"});

    // Stored as 320x240, turned by the library to 240x320.
    testing::write_file(jpg + "turned.jpg",
                        with_exif_orientation(grey_jpeg(320, 240), 6));
    ASSERT_EQ(cv::imread(jpg + "turned.jpg").size(), cv::Size(240, 320));
    dataset_.add_annotation_text(
        "turned", voc(size_of(240, 320), {dog(10, 20, 100, 300)}));
    expected_["turned"] = {
        jpg +
        "turned.jpg: exif-rotated: EXIF orientation 6: the picture is "
        "turned by 90 degrees clockwise before it is drawn on, so boxes "
        "annotated on its stored pixels land elsewhere"};
    testing::write_file(jpg + "turnedsize.jpg",
                        with_exif_orientation(grey_jpeg(320, 240), 8));
    dataset_.add_annotation_text(
        "turnedsize", voc(size_of(320, 240), {dog(10, 20, 100, 120)}));
    expected_["turnedsize"] = {
        jpg +
            "turnedsize.jpg: exif-rotated: EXIF orientation 8: the picture "
            "is turned by 90 degrees counter-clockwise before it is drawn on, "
            "so boxes annotated on its stored pixels land elsewhere",
        xml +
            "turnedsize.xml:2: size-mismatch: size 320x240 differs from the "
            "picture's 240x320; it matches the stored pixels before the EXIF "
            "rotation"};

    std::vector<unsigned char> png;
    cv::imencode(".png", cv::Mat(240, 320, CV_8UC3, cv::Scalar::all(9)), png);
    testing::write_file(jpg + "png.jpg", std::string(png.begin(), png.end()));
    dataset_.add_annotation_text("png", clean);
    expected_["png"] = {jpg +
                        "png.jpg: not-jpeg: a PNG file under a .jpg name"};

    const std::string jpeg = grey_jpeg(320, 240);
    testing::write_file(jpg + "truncated.jpg", jpeg.substr(0, 20));
    dataset_.add_annotation_text("truncated", clean);
    expected_["truncated"] = {jpg +
                              "truncated.jpg: undecodable-picture: cannot "
                              "decode the picture: its JPEG header is "
                              "truncated or damaged"};
    testing::write_file(jpg + "notes.txt", "skipped, as in a marking run");
  }

  // JPEGImages/NAME.jpg, a clean 320x240 picture, with `xml` as its
  // annotation unless empty, and the lines it is expected to give.
  void plant(const std::string& name, const std::string& xml,
             std::vector<std::string> lines) {
    dataset_.add_picture(name);
    if (!xml.empty()) dataset_.add_annotation_text(name, xml);
    expected_[name] = std::move(lines);
  }

  // The finding lines in listing order.
  std::string expected_findings() const {
    std::string out;
    for (const std::string& entry : listing(dataset_.jpg_dir())) {
      const std::string name = entry.substr(0, entry.size() - 4);
      const auto found = expected_.find(name);
      if (found == expected_.end()) continue;
      for (const std::string& line : found->second) out += line + "\n";
    }
    return out + orphan_ + "\n";
  }

  TestDataset dataset_;
  std::map<std::string, std::vector<std::string>> expected_;
  std::string orphan_;
};

TEST_F(PlantedFaults, EachGivesItsFindingAndNothingIsCreated) {
  const auto before = snapshot(dataset_.root());
  for (const char* jobs : {"1", "8"}) {
    const ProcessResult r =
        run_quillbox({"--check", "-j", jobs, dataset_.root(), "dog|cat"});
    EXPECT_EQ(r.exit_status, 3) << jobs;
    EXPECT_EQ(r.err, "") << jobs;
    const std::string findings = expected_findings();
    ASSERT_EQ(r.out.substr(0, findings.size()), findings) << jobs;
    // Objects of the annotations that are not malformed: two in each of
    // the 3 clean ones and of png and truncated (a dog and a cat), a dog
    // and an empty name in emptylabel, 2 dogs in outside, 3 in duplicate,
    // "dgo" in unknown and one dog in each of the other 8. Findings: one
    // per planted picture, two for turnedsize, one for the orphan.
    EXPECT_EQ(r.out.substr(findings.size()),
              "\n"
              "label   objects  pictures\n"
              "\"dog\"        19        16\n"
              "\"cat\"         5         5\n"
              "\"\"            1         1\n"
              "\"dgo\"         1         1\n"
              "21 findings in 20 pictures (22 pictures and 26 objects "
              "checked)\n")
        << jobs;
  }
  EXPECT_EQ(snapshot(dataset_.root()), before);
}

TEST(Check, CleanDatasetExitsZeroAndCreatesNothing) {
  TestDataset dataset;
  for (const char* name : {"a", "b"}) {
    dataset.add_picture(name);
    dataset.add_annotation_text(name,
                                voc(size_of(320, 240), {dog(1, 2, 320, 240)}));
  }
  const auto before = snapshot(dataset.root());
  const ProcessResult r = run_quillbox({"--check", dataset.root()});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "\n"
            "label   objects  pictures\n"
            "\"dog\"         2         2\n"
            "0 findings in 0 pictures (2 pictures and 2 objects checked)\n");
  EXPECT_EQ(snapshot(dataset.root()), before);
  EXPECT_FALSE(std::filesystem::exists(dataset.label_dir()));
}

TEST(Check, CannotRunWithoutThePictureFolder) {
  testing::TempDir root;
  const ProcessResult r = run_quillbox({"--check", root.path()});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "quillbox: error: " + root.path() +
                       "/JPEGImages: cannot list folder: No such file or "
                       "directory\n");
  EXPECT_TRUE(std::filesystem::is_empty(root.path()));
}

std::string repeated(const std::string& text, int times) {
  std::string result;
  result.reserve(text.size() * times);
  for (int k = 0; k < times; ++k) result += text;
  return result;
}

std::string laughs() {
  std::string xml = "<!DOCTYPE r [<!ENTITY a0 'lollollollollol'>";
  for (int k = 1; k < 10; ++k) {
    xml += "<!ENTITY a" + std::to_string(k) + " '";
    for (int n = 0; n < 10; ++n) xml += "&a" + std::to_string(k - 1) + ";";
    xml += "'>";
  }
  return xml + "]><r>&a9;</r>";
}

// Hostile annotations are findings with the parser's or the reader's
// message, in no more memory than a marking run takes for them; the
// check goes on to the next picture.
TEST(Check, HostileAnnotationsAreMalformedFindings) {
  const std::string cat =
      "<object><name>cat</name><bndbox><xmin>1</xmin><ymin>2</ymin>"
      "<xmax>30</xmax><ymax>40</ymax></bndbox></object>\n";
  const int objects = 50'000'000 / static_cast<int>(cat.size());
  struct Case {
    const char* what;
    std::string xml;
    std::string finding;  // after "<root>/Annotations/p.xml"
  } const kCases[] = {
      {"billion laughs", laughs(),
       ":1: malformed-annotation: limit on input amplification factor (from "
       "DTD and entities) breached (column 544)"},
      {"100,000 nested objects",
       "<annotation>" + repeated("<object>", 100000) +
           repeated("</object>", 100000) + "</annotation>",
       ":1: malformed-annotation: object: missing <name> element"},
      {"50 MB of objects, the last one broken",
       "<annotation>" + repeated(cat, objects) +
           "<object><name>cat</name></object></annotation>",
       std::string(":")
           .append(std::to_string(objects + 1))
           .append(": malformed-annotation: object: missing <bndbox> element")},
  };
  for (const Case& c : kCases) {
    TestDataset dataset;
    dataset.add_picture("p");
    dataset.add_annotation_text("p", c.xml);
    dataset.add_picture("q");
    const ProcessResult r = run_quillbox({"--check", dataset.root()});
    EXPECT_EQ(r.exit_status, 3) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
    const std::string p = dataset.xml_dir() + "/p.xml" + c.finding + "\n";
    const std::string q = dataset.jpg_dir() +
                          "/q.jpg: missing-annotation: " + "no annotation " +
                          dataset.xml_dir() + "/q.xml\n";
    const bool p_first = listing(dataset.jpg_dir())[0] == "p.jpg";
    EXPECT_EQ(r.out.substr(0, p.size() + q.size()), p_first ? p + q : q + p)
        << c.what;
    const ProcessResult marking = run_quillbox({dataset.root()});
    EXPECT_EQ(marking.exit_status, 1) << c.what;
    EXPECT_LT(r.max_rss_kib, marking.max_rss_kib * 11 / 10 + 8 * 1024)
        << c.what;
  }
}

}  // namespace
}  // namespace quillbox
