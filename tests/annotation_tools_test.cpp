// Datasets as annotation tools export them, through the built command:
// coordinates with a fraction, pictures under other extensions, a missing
// annotation folder, and tuning the check for CI.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "tests/quillbox_process.h"
#include "tests/test_dataset.h"

namespace quillbox {
namespace {

using testing::ProcessResult;
using testing::run_quillbox;
using testing::TestDataset;

// One object whose corners are the texts given, on a 320x240 picture.
std::string annotation_with_corners(const std::string& label,
                                    const std::vector<std::string>& corners) {
  return "<annotation>\n<size><width>320</width><height>240</height>"
         "<depth>3</depth></size>\n<object>\n<name>" +
         label + "</name>\n<bndbox>\n<xmin>" + corners[0] + "</xmin>\n<ymin>" +
         corners[1] + "</ymin>\n<xmax>" + corners[2] + "</xmax>\n<ymax>" +
         corners[3] + "</ymax>\n</bndbox>\n</object>\n</annotation>\n";
}

// Builds two datasets that differ only in their coordinate texts and expects the same marked files
// from both. The fractional one is read with the option, the whole one without it.
TEST(FloatCoordinates, MarksAsTheCoordinatesTowardZeroWouldDraw) {
  struct Picture {
    const char* name;
    std::vector<std::string> fractional;
    std::vector<std::string> whole;  // int(float(x)) of each
  };
  // The texts of "b" cover blanks around a number, a leading '+', a bare trailing or leading
  // point, and a negative fraction: -0.5 goes toward zero to 0, not down to -1. "c" shows that
  // whole numbers read the same under the option.
  const Picture kPictures[] = {
      {"a", {"263.38", "12.0", "300.99", "200.5"}, {"263", "12", "300", "200"}},
      {"b", {" 10.7 ", "-0.5", "+40.", ".9"}, {"10", "0", "40", "0"}},
      {"c", {"5", "6", "70", "80"}, {"5", "6", "70", "80"}},
  };
  TestDataset fractional;
  TestDataset whole;
  for (const Picture& p : kPictures) {
    fractional.add_picture(p.name);
    whole.add_picture(p.name);
    fractional.add_annotation_text(
        p.name, annotation_with_corners("dog", p.fractional));
    whole.add_annotation_text(p.name, annotation_with_corners("dog", p.whole));
  }
  const ProcessResult expected = run_quillbox({whole.root(), "dog"});
  ASSERT_EQ(expected.exit_status, 0) << expected.err;
  for (const char* jobs : {"-j1", "-j3"}) {
    // Without this, files left by the -j1 round could hide a picture that the -j3 round failed to
    // write.
    std::filesystem::remove_all(fractional.label_dir());
    const ProcessResult r =
        run_quillbox({jobs, "--float-coordinates", fractional.root(), "dog"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(testing::files_of(fractional.label_dir()),
              testing::files_of(whole.label_dir()))
        << jobs;
  }
  const ProcessResult check =
      run_quillbox({"--check", "--float-coordinates", fractional.root()});
  const ProcessResult whole_check = run_quillbox({"--check", whole.root()});
  // The statuses are compared with each other rather than with a number, because the point is that
  // the option makes the check treat both datasets alike. No finding may mention a fraction.
  EXPECT_EQ(check.exit_status, whole_check.exit_status);
  EXPECT_EQ(check.out.find("fractional"), std::string::npos) << check.out;
}

// Without the option a marking run stops at the first such coordinate, while the check goes on and
// reports one finding for each of the two files. File "a" has two fractional corners, 263.38 and
// 12.5, yet only xmin is named.
TEST(FloatCoordinates, WithoutItTheRunEndsAndTheCheckSaysWhyOncePerFile) {
  TestDataset dataset;
  dataset.add_picture("a");
  dataset.add_annotation_text(
      "a", annotation_with_corners("dog", {"263.38", "12.5", "300", "200"}));
  dataset.add_picture("b");
  // A fraction of zero counts too: "12.0" is reported although its value is whole.
  dataset.add_annotation_text(
      "b", annotation_with_corners("dog", {"10", "12.0", "30", "40"}));
  const std::string a_xml = dataset.xml_dir() + "/a.xml";
  const std::string b_xml = dataset.xml_dir() + "/b.xml";
  // One job, so that the first picture of the listing is the one that ends the run.
  const ProcessResult r = run_quillbox({"-j1", dataset.root()});
  EXPECT_EQ(r.exit_status, 1);
  const std::string first = testing::listing(dataset.jpg_dir())[0];
  const std::string failing = first == "a.jpg" ? a_xml : b_xml;
  const std::string text = first == "a.jpg" ? "263.38" : "12.0";
  const std::string tag = first == "a.jpg" ? "xmin" : "ymin";
  const int line = first == "a.jpg" ? 6 : 7;
  EXPECT_EQ(r.err, "quillbox: error: " + failing + ":" + std::to_string(line) +
                       ": bndbox/" + tag + ": \"" + text +
                       "\" has a fraction; --float-coordinates reads it\n");

  const ProcessResult check = run_quillbox({"--check", dataset.root()});
  EXPECT_EQ(check.exit_status, 3);
  const std::string a_line =
      a_xml +
      ":6: fractional-coordinates: bndbox/xmin: \"263.38\" has a fraction; "
      "--float-coordinates reads it\n";
  const std::string b_line =
      b_xml +
      ":7: fractional-coordinates: bndbox/ymin: \"12.0\" has a fraction; "
      "--float-coordinates reads it\n";
  // Only the start of the output is compared exactly; the summary is searched for separately.
  EXPECT_EQ(check.out.substr(0, a_line.size() + b_line.size()),
            first == "a.jpg" ? a_line + b_line : b_line + a_line);
  EXPECT_NE(check.out.find("\n2 findings in 2 pictures"), std::string::npos)
      << check.out;
}

// Both pictures have an annotation with a size but no object, so the plain check ends with status
// 3. Ignoring that kind must bring the status to 0 and empty both the printed findings and the
// report.
TEST(IgnoreKinds, LeavesTheKindsOutOfTheLinesTheStatusAndTheReport) {
  TestDataset dataset;
  for (const char* name : {"a", "b"}) {
    dataset.add_picture(name);
    dataset.add_annotation_text(name,
                                "<annotation><size><width>320</width><height>"
                                "240</height></size></annotation>\n");
  }
  const ProcessResult plain = run_quillbox({"--check", dataset.root()});
  EXPECT_EQ(plain.exit_status, 3);
  const std::string report = dataset.root() + "/r.json";
  const ProcessResult r = run_quillbox({"--check", "--ignore", "no-objects",
                                        "--report", report, dataset.root()});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  // The output starts with the blank line before the table, since no finding precedes it. The
  // ignored findings still show up as a number in the summary.
  EXPECT_EQ(r.out,
            "\nlabel   objects  pictures\n"
            "0 findings in 0 pictures (2 pictures and 0 objects checked; 2 "
            "ignored)\n");
  const std::string json = testing::read_file(report);
  EXPECT_NE(json.find("\"findings\":[\n],"), std::string::npos) << json;

  // Another kind left out leaves these in.
  const ProcessResult other = run_quillbox(
      {"--check", "--ignore=exif-rotated,size-missing", dataset.root()});
  EXPECT_EQ(other.exit_status, 3);
  EXPECT_EQ(other.out.substr(0, other.out.find("\n\n")),
            plain.out.substr(0, plain.out.find("\n\n")));

  const ProcessResult unknown =
      run_quillbox({"--check", "--ignore", "no-objects,nope", dataset.root()});
  EXPECT_EQ(unknown.exit_status, 2);
  EXPECT_EQ(unknown.out, "");
  // rfind with position 0 tests for a prefix, so the rest of the list of kinds is left open.
  EXPECT_EQ(unknown.err.rfind(
                "quillbox: error: --ignore: unknown kind 'nope'; the kinds are "
                "missing-annotation, annotation-without-picture, ",
                0),
            0u)
      << unknown.err;
}

// The folder ends up with one readable picture, z.jpg, two pictures under other extensions, and a
// text file that must not be reported.
TEST(SkippedPictures, TheCheckFindsEachAndMarkingWarnsOnce) {
  TestDataset dataset;
  dataset.add_picture("z");
  dataset.add_annotation("z", {{"dog", 1, 2, 30, 40}});
  dataset.add_picture("x");
  dataset.add_picture("y");
  dataset.add_annotation("y", {{"dog", 1, 2, 30, 40}});
  // The pictures are added as ".jpg" and renamed afterwards, so y.xml stays behind without a
  // picture that is read.
  std::filesystem::rename(dataset.jpg_dir() + "/x.jpg",
                          dataset.jpg_dir() + "/x.JPG");
  std::filesystem::rename(dataset.jpg_dir() + "/y.jpg",
                          dataset.jpg_dir() + "/y.jpeg");
  testing::write_file(dataset.jpg_dir() + "/notes.txt", "not a picture");
  std::string expected_lines;
  std::vector<std::string> extensions;
  // Builds the expected lines in the order the folder is listed, and notes the extensions in the
  // same order for the warning further down. The line for y.jpeg is longer because an annotation
  // of that name exists and is left unread as well.
  for (const std::string& entry : testing::listing(dataset.jpg_dir())) {
    if (entry == "x.JPG") {
      expected_lines += dataset.jpg_dir() +
                        "/x.JPG: skipped-picture: only names ending in .jpg "
                        "are read\n";
      extensions.push_back(".JPG");
    } else if (entry == "y.jpeg") {
      expected_lines += dataset.jpg_dir() +
                        "/y.jpeg: skipped-picture: only names ending in .jpg "
                        "are read, so " +
                        dataset.xml_dir() + "/y.xml is not read either\n";
      extensions.push_back(".jpeg");
    } else if (entry == "z.jpg") {
      expected_lines +=
          dataset.xml_dir() + "/z.xml: size-missing: no <size> element\n";
    }
  }
  const ProcessResult check = run_quillbox({"--check", dataset.root()});
  EXPECT_EQ(check.exit_status, 3);
  // The + 1 keeps the line break of the last finding, which the expected text also has.
  EXPECT_EQ(check.out.substr(0, check.out.find("\n\n") + 1), expected_lines);
  // The skipped pictures count among the 3 pictures with findings but not among those checked,
  // which is z.jpg alone.
  EXPECT_NE(check.out.find("\n3 findings in 3 pictures (1 pictures and 1 "
                           "objects checked)\n"),
            std::string::npos)
      << check.out;

  const std::string report = dataset.root() + "/r.json";
  // A marking run ends with status 0 in spite of the findings, and sums up both skipped pictures
  // in a single warning.
  const ProcessResult r = run_quillbox({"--report", report, dataset.root()});
  EXPECT_EQ(r.exit_status, 0);
  // The report holds the check's findings.
  EXPECT_NE(testing::read_file(report).find("\"kind\":\"skipped-picture\""),
            std::string::npos);
  EXPECT_EQ(r.err,
            "quillbox: warning: 2 pictures skipped: their names end in " +
                extensions[0] + " or " + extensions[1] +
                ", and only .jpg is read\n");
  EXPECT_EQ(dataset.label_files(), std::vector<std::string>{"z.jpg"});
}

// A missing folder is stated once instead of once per picture, by the check as a finding and by
// marking as a warning.
TEST(MissingAnnotationFolder, SaidOnceByTheCheckAndByMarking) {
  TestDataset dataset;
  dataset.add_picture("a");
  dataset.add_picture("b");
  // remove() deletes a folder only when it is empty, which holds here because no annotation was
  // added.
  std::filesystem::remove(dataset.xml_dir());
  const ProcessResult check = run_quillbox({"--check", dataset.root()});
  EXPECT_EQ(check.exit_status, 3);
  // The one finding belongs to the folder, not to a picture, hence "1 findings in 0 pictures"
  // although two were checked.
  EXPECT_EQ(check.out, dataset.xml_dir() +
                           ": missing-annotation-folder: no such folder; every "
                           "picture is missing its annotation\n"
                           "\nlabel   objects  pictures\n"
                           "1 findings in 0 pictures (2 pictures and 0 objects "
                           "checked)\n");

  const ProcessResult r = run_quillbox({dataset.root()});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "quillbox: warning: " + dataset.xml_dir() +
                       ": no such folder; every picture is missing its "
                       "annotation\n");
  // Marking still writes a copy of both pictures, with the missing annotation told by the name
  // prefix.
  EXPECT_EQ(
      dataset.label_files(),
      (std::vector<std::string>{"missing_xml-a.jpg", "missing_xml-b.jpg"}));

  // A file in the folder's place cannot be listed: the run fails.
  testing::write_file(dataset.xml_dir(), "");
  const ProcessResult file = run_quillbox({"--check", dataset.root()});
  EXPECT_EQ(file.exit_status, 1);
  EXPECT_EQ(file.out, "");
  EXPECT_EQ(file.err, "quillbox: error: " + dataset.xml_dir() +
                          ": cannot list folder: Not a directory\n");
}

// Cutting the file leaves its headers intact, so the check finds damage only when --decode makes
// it read the picture data.
TEST(CheckDecode, AJpegCutAtSixtyPercentIsDamagedOnlyWhenDecoded) {
  TestDataset dataset;
  cv::Mat im(240, 320, CV_8UC3);
  // Noise compresses badly, which makes the file large beside its headers; a cut at 60 percent
  // then falls in the picture data.
  cv::randu(im, cv::Scalar::all(0), cv::Scalar::all(255));
  const std::string whole = testing::jpeg_bytes(im);
  testing::write_file(dataset.jpg_dir() + "/cut.jpg",
                      whole.substr(0, whole.size() * 6 / 10));
  testing::write_file(dataset.jpg_dir() + "/whole.jpg", whole);
  for (const char* name : {"cut", "whole"}) {
    dataset.add_annotation_text(
        name, annotation_with_corners("dog", {"1", "2", "30", "40"}));
  }
  const ProcessResult headers = run_quillbox({"--check", dataset.root()});
  EXPECT_EQ(headers.exit_status, 0) << headers.out;
  // The finding must not depend on the number of jobs, nor may the decoder's own warning reach
  // standard error.
  for (const char* jobs : {"-j1", "-j2"}) {
    const ProcessResult decoded =
        run_quillbox({"--check", "--decode", jobs, dataset.root()});
    EXPECT_EQ(decoded.exit_status, 3);
    EXPECT_EQ(decoded.err, "");
    EXPECT_EQ(decoded.out.substr(0, decoded.out.find('\n') + 1),
              dataset.jpg_dir() +
                  "/cut.jpg: damaged-picture: the decoder warns: Premature "
                  "end of JPEG file\n")
        << jobs;
    EXPECT_NE(decoded.out.find("\n1 findings in 1 pictures (2 pictures"),
              std::string::npos);
  }
  // The option has no meaning for a marking run, which refuses it as a usage error with status 2
  // instead of ignoring it.
  const ProcessResult marking = run_quillbox({"--decode", dataset.root()});
  EXPECT_EQ(marking.exit_status, 2);
  EXPECT_EQ(marking.err.rfind("quillbox: error: --decode applies to --check, "
                              "not to marking runs\n",
                              0),
            0u);
}

// Two names that are hard to print: one with control characters, one close to the length limit of
// the file system. Neither picture has an annotation.
TEST(CheckLines, NamesStayOnOneLineAndLongNamesAreFound) {
  TestDataset dataset;
  // A carriage return, an escape sequence and a line break, which would otherwise split the line
  // or act on the terminal.
  const std::string odd = "e\r\x1b[2Jf\ng";
  dataset.add_picture(odd);
  // 250 bytes and ".jpg" make 254, which can still be created. The 12 bytes of "missing_xml-"
  // bring the copy's name to 266, over the limit of 255.
  const std::string long_name(250, 'n');
  dataset.add_picture(long_name);
  const ProcessResult r = run_quillbox({"--check", dataset.root()});
  EXPECT_EQ(r.exit_status, 3);
  // The doubled backslashes stand for the visible escapes that the output is expected to contain.
  const std::string escaped = "e\\r\\x1b[2Jf\\ng";
  const std::string jpg = dataset.jpg_dir() + "/";
  const std::string xml = dataset.xml_dir() + "/";
  const std::string odd_line = jpg + escaped +
                               ".jpg: missing-annotation: no annotation " +
                               xml + escaped + ".xml\n";
  const std::string long_lines =
      jpg + long_name +
      ".jpg: name-too-long: the name of its notice copy (missing_xml- "
      "before it) takes 266 bytes, more than the 255 the file system "
      "takes\n" +
      jpg + long_name + ".jpg: missing-annotation: no annotation " + xml +
      long_name + ".xml\n";
  const std::string first = testing::listing(dataset.jpg_dir())[0];
  // The long name yields two lines and the odd one a single line; which picture comes first
  // depends on the folder listing.
  EXPECT_EQ(
      r.out.substr(0, r.out.find("\n\n") + 1),
      first == odd + ".jpg" ? odd_line + long_lines : long_lines + odd_line);

  // "dog" is taken as the labels; the two flags of a marking run are left over, and the check
  // warns about them without changing its output.
  const ProcessResult extra =
      run_quillbox({"--check", dataset.root(), "dog", "1", "0"});
  EXPECT_EQ(extra.out, r.out);
  EXPECT_EQ(extra.err,
            "quillbox: warning: '1' '0' ignored: --check reads DATASET "
            "[LABELS]\n");
}

// The accented letter takes two bytes and the currency sign three, so the label has 8 bytes but 5
// columns. In quotes it is 7 columns wide, and 9 blanks bring the count to column 17, where
// "objects" ends; padding by bytes would shift that row by three columns.
TEST(CheckLines, TheLabelTableAlignsByDisplayWidth) {
  TestDataset dataset;
  dataset.add_picture("a");
  // The label occurs twice in one picture, so the table shows 2 objects but 1 picture.
  dataset.add_annotation("a", {{"caf\xc3\xa9\xe2\x82\xac", 1, 2, 30, 40},
                               {"caf\xc3\xa9\xe2\x82\xac", 5, 6, 70, 80},
                               {"dog", 1, 2, 30, 40}});
  const ProcessResult r = run_quillbox({"--check", dataset.root()});
  EXPECT_NE(r.out.find("\nlabel     objects  pictures\n"
                       "\"caf\xc3\xa9\xe2\x82\xac\"         2         1\n"
                       "\"dog\"           1         1\n"),
            std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace quillbox
