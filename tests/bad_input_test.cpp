// Bad pictures, bad annotations, awkward names and paths, and an output
// folder that cannot take the pictures, run through the built command:
// what the user sees on stdout and stderr, the exit status and the files.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "tests/quillbox_process.h"
#include "tests/test_dataset.h"

namespace quillbox {
namespace {

using testing::listing;
using testing::ProcessResult;
using testing::run_quillbox;
using testing::TestDataset;

// The count covers marked pictures and not notice copies: a run whose one picture has no
// annotation still ends with 0. The text has a blank line before it and another after it.
const char kSummary0[] = "\ntotal draw files: 0\n\n";
const char kSummary1[] = "\ntotal draw files: 1\n\n";

// A picture with something in it, so that decoded parts can be told from
// what the decoder fills in.
cv::Mat scene() {
  // cv::Mat takes rows before columns, so this is 320 wide and 240 high. Scalars are in blue,
  // green, red order, which is why 160 in the middle is the green.
  cv::Mat im(240, 320, CV_8UC3, cv::Scalar(40, 160, 40));  // green
  // Thickness -1 fills the disc. It covers x 100 to 220 and y 60 to 180, so the corners stay plain
  // green for the tests that probe pixels there.
  cv::circle(im, {160, 120}, 60, cv::Scalar(200, 200, 200), -1);
  return im;
}

// An input kept in tests/regressions/.
std::string regression(const std::string& name) {
  // The path starts from a macro that the build must define, so the inputs are found whatever
  // folder the test is started from.
  return std::string(QUILLBOX_SOURCE_DIR) + "/tests/regressions/" + name;
}

// The numbers are xmin, ymin, xmax, ymax. The box lies inside the 320x240 picture of scene(), with
// its vertical edges in columns 20 and 120; the truncated picture test probes those columns.
const std::vector<testing::TestObject> kOneDog = {{"dog", 20, 30, 120, 200}};

constexpr auto kFile = std::filesystem::file_type::regular;
constexpr auto kFolder = std::filesystem::file_type::directory;
constexpr auto kFifo = std::filesystem::file_type::fifo;

// The table runs twice over: first with an annotation that makes the picture needed, then without
// one, when the same bad file must do no harm. The strings compared are whole outputs, so an extra
// line on either stream fails the test.
TEST(BadPictures, WhatTheUserSees) {
  // One encoding of the scene serves several cases: cut in half, or with the size in its frame
  // header rewritten. Those files differ from a good JPEG in that one respect.
  const std::string plain = testing::jpeg_bytes(scene());
  std::vector<unsigned char> png;
  cv::imencode(".png", scene(), png);
  struct Case {
    const char* what;
    // Left unused for the folder and FIFO cases, which have no contents to write.
    std::string bytes;                // the contents of JPEGImages/p.jpg
    std::filesystem::file_type type;  // of JPEGImages/p.jpg
    int exit_status;
    std::string out;
    // On failure: what follows "quillbox: error: <root>/JPEGImages/p.jpg: ";
    // otherwise all of stderr.
    std::string err;
    // The expected contents of the label folder. It is empty for the refused pictures, so a failed
    // run may not leave a partial copy behind.
    std::vector<std::string> files;
  } const kCases[] = {
      {"truncated JPEG: marked as far as it decodes",
       plain.substr(0, plain.size() / 2),
       kFile,
       0,
       "1/1 p                    draw labels\n" + std::string(kSummary1),
       "Premature end of JPEG file\n",
       {"p.jpg"}},
      {"zero bytes", "", kFile, 1, "", "cannot decode the picture", {}},
      {"no JPEG",
       "GIF89a, or so it says",
       kFile,
       1,
       "",
       "cannot decode the picture",
       {}},
      {"a folder",
       "",
       kFolder,
       1,
       "",
       "cannot open the picture: Is a directory",
       {}},
      {"a FIFO, never opened for writing",
       "",
       kFifo,
       1,
       "",
       "cannot decode the picture: not a regular file",
       {}},
      {"header claims 65535x8, past libjpeg's largest side",
       testing::with_frame_size(plain, 65535, 8),
       kFile,
       1,
       "",
       "picture of 65535x8 pixels is larger than libjpeg's limit of 65500 "
       "pixels a side",
       {}},
      {"header claims 40000x40000",
       testing::with_frame_size(plain, 40000, 40000),
       kFile,
       1,
       "",
       "picture of 40000x40000 pixels is larger than the limit of 1073741824 "
       "pixels",
       {}},
      // Decoded by its contents, whatever its name.
      {"a PNG named .jpg",
       std::string(png.begin(), png.end()),
       kFile,
       0,
       "1/1 p                    draw labels\n" + std::string(kSummary1),
       "",
       {"p.jpg"}},
      // Found by fuzzing: files that the library's DICOM decoder took,
      // which then aborted the process or asked for 2.4 GiB.
      {"fuzz finding: decoder abort",
       testing::read_file(regression("picture-dicom-abort-1.jpg")),
       kFile,
       1,
       "",
       "a DICOM file, not a picture format this run decodes",
       {}},
      {"fuzz finding: decoder abort",
       testing::read_file(regression("picture-dicom-abort-2.jpg")),
       kFile,
       1,
       "",
       "a DICOM file, not a picture format this run decodes",
       {}},
      // Found by fuzzing: a segment of length 0 hid the frame header from
      // the size check, but not from the decoder.
      {"fuzz finding: frame header after an empty segment",
       testing::read_file(regression("picture-empty-segment-length.jpg")),
       kFile,
       1,
       "",
       "picture of 65470x17205 pixels is larger than the limit of 1073741824 "
       "pixels",
       {}},
      {"fuzz finding: decoder out of memory",
       testing::read_file(regression("picture-dicom-2gib.jpg")),
       kFile,
       1,
       "",
       "a DICOM file, not a picture format this run decodes",
       {}},
      // Found by fuzzing: the library reserves a strip of the height the
      // file declares (734,131 rows, 2.9 GB) for a picture of one row, and
      // touches that row only.
      {"fuzz finding: a TIFF whose strips are taller than the picture",
       testing::read_file(
           regression("picture-tiff-strips-taller-than-picture.jpg")),
       kFile,
       0,
       "1/1 p                    draw labels\n" + std::string(kSummary1),
       "",
       {"p.jpg"}},
  };
  // Every case gets a dataset of its own, so no output or leftover file from an earlier case can
  // satisfy or upset the checks of the next.
  for (const Case& c : kCases) {
    TestDataset dataset;
    const std::string picture = dataset.jpg_dir() + "/p.jpg";
    if (c.type == kFolder) {
      std::filesystem::create_directory(picture);
    } else if (c.type == kFifo) {
      // ASSERT leaves the whole test, not just this case: without the FIFO the run below would be
      // testing something else. The EXPECT checks further down go on to the remaining cases and
      // name the failing one through c.what.
      ASSERT_EQ(::mkfifo(picture.c_str(), 0600), 0);
    } else {
      testing::write_file(picture, c.bytes);
    }
    // The annotation itself is good, so whatever goes wrong in this run comes from the picture.
    dataset.add_annotation("p", kOneDog);
    const ProcessResult r = run_quillbox({dataset.root()});
    EXPECT_EQ(r.exit_status, c.exit_status) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
    if (c.exit_status == 0) {
      // The decoder's own warning, if any, is all that stderr shows.
      EXPECT_EQ(r.err, c.err) << c.what;
    } else {
      // The message must name the full path of the picture and be the one line on stderr. A
      // warning from the decoder next to it would fail here.
      EXPECT_EQ(r.err, "quillbox: error: " + picture + ": " + c.err + "\n")
          << c.what;
    }
    EXPECT_EQ(dataset.label_files(), c.files) << c.what;
    // The memory of a picture never decoded is never taken: 40000x40000
    // would be 4.5 GiB; nor is a strip that the library reserves and does
    // not fill, but where a sanitizer shadows it (367 MiB for 2.9 GB).
    if (!testing::kSanitized || c.exit_status != 0) {
      // The figure is in KiB, so the bound is 400 MiB. Refused pictures are held to it in
      // sanitized builds too; only the successful cases are let off there.
      EXPECT_LT(r.max_rss_kib, 400 * 1024) << c.what;
    }

    // Never used, such a picture needs no decoding at all.
    std::filesystem::remove(dataset.xml_dir() + "/p.xml");
    // With p.xml gone the picture is just copied under a notice name, if at all, so even the
    // folder and the FIFO must give status 0 and an empty stderr.
    const ProcessResult unused = run_quillbox({dataset.root(), "", "", ""});
    EXPECT_EQ(unused.exit_status, 0) << c.what;
    EXPECT_EQ(unused.out, "1/1 p                    missing xml.\n" +
                              std::string(kSummary0))
        << c.what;
    EXPECT_EQ(unused.err, "") << c.what;
  }
}

TEST(BadPictures, TruncatedJpegKeepsWhatWasDecodedAndGetsItsBox) {
  TestDataset dataset;
  const std::string plain = testing::jpeg_bytes(scene());
  // Half of the bytes keep the headers and the upper part of the picture, and lose the end marker.
  testing::write_file(dataset.jpg_dir() + "/p.jpg",
                      plain.substr(0, plain.size() / 2));
  dataset.add_annotation("p", kOneDog);
  // Stops here on failure, since there would be no marked picture to read back below.
  ASSERT_EQ(run_quillbox({dataset.root()}).exit_status, 0);
  const cv::Mat out = testing::read_picture(dataset.label_dir() + "/p.jpg");
  ASSERT_EQ(out.size(), cv::Size(320, 240));
  // Pixel (5, 5) lies outside both the disc and the dog's box, which starts at x 20 and y 30, so
  // it shows the decoded background and no drawing.
  const cv::Vec3b top_left = out.at<cv::Vec3b>(5, 5);
  EXPECT_LT(std::abs(top_left[1] - 160), 30);  // decoded: green
  // Tells green from a grey filler. A grey that passed the check on the green channel would have
  // at least 131 in blue as well, while the scene has 40 there; the slack allows for JPEG loss.
  EXPECT_LT(top_left[0], 80);
  // at() takes the row first: row 100 is between the box's ymin 30 and ymax 200, and column 20 is
  // its xmin.
  EXPECT_TRUE(testing::is_red(out.at<cv::Vec3b>(100, 20)));   // left edge
  EXPECT_TRUE(testing::is_red(out.at<cv::Vec3b>(100, 120)));  // right edge
}

TEST(BadPictures, OversizedHeadersStayBoundedThroughAWholeFolder) {
  TestDataset dataset;
  // Only the declared size changes, so the file stays small while claiming 1,600,000,000 pixels,
  // above the limit of 1,073,741,824.
  const std::string huge =
      testing::with_frame_size(testing::jpeg_bytes(scene()), 40000, 40000);
  for (int k = 0; k < 8; ++k) {
    const std::string name = "big" + std::to_string(k);
    testing::write_file(dataset.jpg_dir() + "/" + name + ".jpg", huge);
    dataset.add_annotation(name, kOneDog);
  }
  // With several workers, each refuses its picture before decoding it.
  for (const char* jobs : {"1", "8"}) {
    const ProcessResult r = run_quillbox({"-j", jobs, dataset.root()});
    EXPECT_EQ(r.exit_status, 1) << jobs;
    EXPECT_EQ(r.out, "") << jobs;
    // Only a part of the message is looked for, because any of the eight pictures may be the one
    // it names.
    EXPECT_NE(r.err.find("pixels is larger than the limit"), std::string::npos)
        << jobs;
    // The bound is for the whole process and is the same for 1 and 8 jobs, so memory may not grow
    // with the number of workers.
    EXPECT_LT(r.max_rss_kib, 400 * 1024) << jobs;
  }
}

struct AnnotationCase {
  const char* what;
  std::string xml;
  int exit_status;
  std::string out_message;  // the picture's message; empty: no line
  std::string err;          // after "quillbox: error: <root>/Annotations/"
};

// Runs one annotation text against a good picture. On success it builds the full progress line and
// total from the message; on failure it also demands an empty stdout and an empty label folder.
// Extra arguments follow the dataset root.
void expect_annotation_case(const AnnotationCase& c,
                            const std::vector<std::string>& extra_args) {
  TestDataset dataset;
  dataset.add_picture("p");
  dataset.add_annotation_text("p", c.xml);
  std::vector<std::string> args{dataset.root()};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  const ProcessResult r = run_quillbox(args);
  EXPECT_EQ(r.exit_status, c.exit_status) << c.what;
  if (c.exit_status == 0) {
    // Of the messages used here only "draw labels" stands for a marked picture, so it goes with a
    // total of 1 and the others with 0.
    EXPECT_EQ(r.out,
              "1/1 p                    " + c.out_message + "\n" +
                  (c.out_message == "draw labels" ? kSummary1 : kSummary0))
        << c.what;
    EXPECT_EQ(r.err, "") << c.what;
  } else {
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.err,
              "quillbox: error: " + dataset.xml_dir() + "/" + c.err + "\n")
        << c.what;
    EXPECT_EQ(dataset.label_files(), std::vector<std::string>{}) << c.what;
  }
}

// Reserves the full length first, so that texts of 50 MB are built without regrowing. `times` must
// not be negative, as it would turn into a huge unsigned size; 0 gives an empty string.
std::string repeated(const std::string& text, int times) {
  std::string result;
  result.reserve(text.size() * times);
  for (int k = 0; k < times; ++k) result += text;
  return result;
}

TEST(BadAnnotations, WhatTheUserSees) {
  using namespace std::string_literals;
  // The secret is a real file in another folder, and it holds a valid label. If the entity were
  // read, the object would be named dog and the expected refusal would not appear.
  TestDataset secret_place;
  const std::string secret = secret_place.root() + "/secret.txt";
  testing::write_file(secret, "dog");
  const std::string external =
      "<!DOCTYPE annotation [<!ENTITY e SYSTEM '" + secret +
      "'>]>\n<annotation><object><name>&e;</name></object></annotation>";
  const AnnotationCase kCases[] = {
      {"empty", "", 1, "", "p.xml:1:1: no element found"},
      {"not XML", "not xml", 1, "", "p.xml:1:1: syntax error"},
      {"billion laughs", testing::billion_laughs(), 1, "",
       "p.xml:1:544: limit on input amplification factor (from DTD and "
       "entities) breached"},
      {"external entity: refused, never read", external, 1, "",
       "p.xml:2:27: external entity \"" + secret + "\" is not read"},
      {"encoding declared wrongly",
       "<?xml version='1.0' encoding='UTF-16'?><annotation/>", 1, "",
       "p.xml:1:31: encoding specified in XML declaration is incorrect"},
      {"NUL byte", "<annotation><object>\0</object></annotation>"s, 1, "",
       "p.xml:1:21: not well-formed (invalid token)"},
      {"Latin-1 bytes, no encoding declared",
       "<annotation>\n<object><name>caf\xe9</name></object></annotation>", 1,
       "", "p.xml:2:18: not UTF-8 and no encoding declared"},
      {"an encoding nobody knows",
       "<?xml version='1.0' encoding='latin9x'?><annotation/>", 1, "",
       "p.xml:1:31: unknown encoding \"latin9x\""},
      {"100,000 nested objects: the outer one has no name",
       "<annotation>" + repeated("<object>", 100000) +
           repeated("</object>", 100000) + "</annotation>",
       1, "", "p.xml:1: object: missing <name> element"},
      {"100,000 nested elements inside a good object",
       "<annotation><object><name>dog</name><bndbox><xmin>1</xmin><ymin>2"
       "</ymin><xmax>30</xmax><ymax>40</ymax></bndbox>" +
           repeated("<x>", 100000) + repeated("</x>", 100000) +
           "</object></annotation>",
       0, "draw labels", ""},
  };
  for (const AnnotationCase& c : kCases) expect_annotation_case(c, {});
}

TEST(BadAnnotations, FifoOrFolderInsteadOfAFile) {
  // Here err starts right after the file name, because one message goes on with a position and the
  // other does not.
  struct Case {
    std::filesystem::file_type type;
    const char* err;  // after "quillbox: error: <root>/Annotations/p.xml"
  } const kCases[] = {
      // Read without blocking: no writer, so it reads as empty.
      {kFifo, ":1:1: no element found"},
      {kFolder, ": cannot read annotation: Is a directory"},
  };
  for (const Case& c : kCases) {
    TestDataset dataset;
    dataset.add_picture("p");
    const std::string xml = dataset.xml_dir() + "/p.xml";
    if (c.type == kFifo) {
      // Nothing in the test opens this FIFO for writing, so a reader that waited for a writer
      // would hang the test.
      ASSERT_EQ(::mkfifo(xml.c_str(), 0600), 0);
    } else {
      std::filesystem::create_directory(xml);
    }
    const ProcessResult r = run_quillbox({dataset.root()});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quillbox: error: " + xml + c.err + "\n");
  }
}

TEST(BadAnnotations, FiftyMegabytesOfObjects) {
  // Other labels dropped, so that the run reads every box and draws none.
  const std::string cat =
      "<object><name>cat</name><bndbox><xmin>1</xmin><ymin>2</ymin>"
      "<xmax>30</xmax><ymax>40</ymax></bndbox></object>\n";
  const int objects = 50'000'000 / static_cast<int>(cat.size());
  expect_annotation_case(
      {"50 MB of objects",
       "<annotation>" + repeated(cat, objects) + "</annotation>", 0,
       "does not contain any labels to draw.", ""},
      {"dog", ""});
  // Shows that objects with an unwanted label are still checked: the broken cat at the very end
  // fails the run although only dog is asked for.
  expect_annotation_case({"50 MB of objects, the last one broken",
                          "<annotation>" + repeated(cat, objects) +
                              "<object><name>cat</name></object></annotation>",
                          1, "",
                          "p.xml:" + std::to_string(objects + 1) +
                              ": object: missing <bndbox> element"},
                         {"dog", ""});
}

TEST(AwkwardNames, ArePassedThroughByteForByte) {
  TestDataset dataset;
  const std::string long_name(251, 'n');  // 255 bytes with ".jpg"
  // Besides the longest name, these cover a space, a byte that is not valid UTF-8 and a leading
  // dash that could pass for an option.
  const std::vector<std::string> marked = {"two words", "caf\xe9", "-dash",
                                           long_name};
  for (const std::string& name : marked) {
    dataset.add_picture(name);
    dataset.add_annotation(name, kOneDog);
  }
  dataset.add_picture("-unannotated");
  const ProcessResult r = run_quillbox({dataset.root()});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The expected lines are built in the order of this listing, because the number before the slash
  // is a picture's place in it.
  const std::vector<std::string> names = listing(dataset.jpg_dir());
  std::string out;
  for (size_t k = 0; k < names.size(); ++k) {
    const std::string name = names[k].substr(0, names[k].size() - 4);
    std::string padded = name;
    // Short names are padded to 20 bytes and longer ones printed whole. Without the test, resize()
    // would cut the 251-byte name down to 20.
    if (padded.size() < 20) padded.resize(20, ' ');
    out += std::to_string(k + 1) + "/5 " + padded +
           (name == "-unannotated" ? " missing xml.\n" : " draw labels\n");
  }
  // Five pictures are listed but four counted: the copy of the unannotated one is not a marked
  // picture.
  EXPECT_EQ(r.out, out + "\ntotal draw files: 4\n\n");
  std::vector<std::string> files = {"missing_xml--unannotated.jpg"};
  for (const std::string& name : marked) files.push_back(name + ".jpg");
  // Sorted by bytes to match label_files(): "-dash.jpg" comes first, and the missing_xml- copy
  // falls between the names in c and n.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(dataset.label_files(), files);
}

TEST(AwkwardNames, NoticeNameTooLongForTheFileSystem) {
  TestDataset dataset;
  // With ".jpg" the picture's own name just fits in 255 bytes; the 12 bytes of "missing_xml-" take
  // the copy to 267.
  const std::string long_name(251, 'n');
  dataset.add_picture(long_name);  // no annotation: a prefixed copy
  const ProcessResult r = run_quillbox({dataset.root()});
  EXPECT_EQ(r.exit_status, 1);
  // The progress line is out before the copy fails, unlike a marked picture that cannot be
  // written, which leaves stdout empty. The closing total is missing because the run stops.
  EXPECT_EQ(r.out, "1/1 " + long_name + " missing xml.\n");
  EXPECT_EQ(r.err, "quillbox: error: " + dataset.label_dir() + "/missing_xml-" +
                       long_name + ".jpg: cannot write: the notice copy of " +
                       long_name +
                       ".jpg, whose name (missing_xml- before the picture's) "
                       "takes 267 bytes, more than the 255 the file system "
                       "takes\n");
  EXPECT_EQ(dataset.label_files(), std::vector<std::string>{});
}

TEST(DatasetRoot, WithOrWithoutTrailingSlashRelativeOrAbsolute) {
  testing::TempDir cwd;
  const std::string abs = cwd.path() + "/voc";
  std::filesystem::create_directories(abs + "/JPEGImages");
  std::filesystem::create_directories(abs + "/Annotations");
  cv::imwrite(abs + "/JPEGImages/p.jpg", scene());
  testing::write_file(abs + "/Annotations/p.xml",
                      testing::annotation_xml(kOneDog));
  for (const std::string& root : std::vector<std::string>{
           "voc", "voc/", "./voc", "voc//", abs, abs + "/"}) {
    // Removes the result of the previous spelling, which would otherwise satisfy the check for
    // label/p.jpg.
    std::filesystem::remove_all(abs + "/label");
    // The second argument sets the folder the command runs in; the relative spellings of the root
    // exist only from there.
    const ProcessResult r = run_quillbox({root}, {cwd.path()});
    EXPECT_EQ(r.exit_status, 0) << root;
    EXPECT_EQ(r.out,
              "1/1 p                    draw labels\n" + std::string(kSummary1))
        << root;
    EXPECT_TRUE(std::filesystem::is_regular_file(abs + "/label/p.jpg")) << root;
  }
  // Paths in messages are joined without doubling a slash.
  struct Case {
    std::string root;
    std::string err;
  } const kMissing[] = {
      {"gone", "gone/JPEGImages"},
      {"gone/", "gone/JPEGImages"},
      {cwd.path() + "/gone/", cwd.path() + "/gone/JPEGImages"},
  };
  for (const Case& c : kMissing) {
    const ProcessResult r = run_quillbox({c.root}, {cwd.path()});
    EXPECT_EQ(r.exit_status, 1);
    // A relative root stays relative in the message, and both "gone" and "gone/" give
    // "gone/JPEGImages".
    EXPECT_EQ(r.err, "quillbox: error: " + c.err +
                         ": cannot list folder: No such file or directory\n");
  }
}

// Gives each test a good picture and annotation but no label folder. What stands in its place, be
// it a file, a link or a mounted disk, is for the test to set up before it runs the command.
class LabelFolderTest : public ::testing::Test {
 protected:
  LabelFolderTest() {
    dataset_.add_picture("p");
    dataset_.add_annotation("p", kOneDog);
  }
  std::string p_out() const { return dataset_.label_dir() + "/p.jpg"; }
  TestDataset dataset_;
};

TEST_F(LabelFolderTest, IsAFile) {
  testing::write_file(dataset_.label_dir(), "x");
  const ProcessResult r = run_quillbox({dataset_.root()});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "quillbox: error: " + p_out() +
                       ": cannot write: Not a directory\n");
  // The file that blocks the folder must survive unchanged, neither replaced nor emptied.
  EXPECT_EQ(testing::read_file(dataset_.label_dir()), "x");
}

TEST_F(LabelFolderTest, IsADanglingSymbolicLink) {
  // Creating a folder does not follow a link in the last part of the path, so the system answers
  // "File exists" although the target is absent. The last check makes sure the target was not
  // created instead.
  std::filesystem::create_symlink(dataset_.root() + "/gone",
                                  dataset_.label_dir());
  const ProcessResult r = run_quillbox({dataset_.root()});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "quillbox: error: " + dataset_.label_dir() +
                       ": cannot create folder: File exists\n");
  EXPECT_FALSE(std::filesystem::exists(dataset_.root() + "/gone"));
}

// The marked copies would replace the inputs: refused before anything is
// read or written.
TEST_F(LabelFolderTest, IsAnInputFolderThroughASymbolicLink) {
  const std::string root = dataset_.root();
  struct Case {
    std::string target;  // of the symbolic link label
    // A relative target is resolved from the folder that holds the link, the dataset root. The
    // three spellings differ from the input paths as text, so comparing strings would not find
    // them to be the same folder.
    std::string input;   // the folder named
  } const kCases[] = {
      {"JPEGImages", root + "/JPEGImages"},
      {root + "/Annotations", root + "/Annotations"},
      {"./JPEGImages/", root + "/JPEGImages"},
  };
  const std::string picture = testing::read_file(dataset_.jpg_dir() + "/p.jpg");
  for (const Case& c : kCases) {
    // Removes the link and not the folder it points to; on the first pass there is nothing to
    // remove, which is no error.
    std::filesystem::remove(dataset_.label_dir());
    std::filesystem::create_symlink(c.target, dataset_.label_dir());
    const ProcessResult r = run_quillbox({"-j", "2", root});
    // Status 2 sets this refusal apart from the 1 of runs that fail on reading or writing.
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quillbox: error: " + dataset_.label_dir() +
                         " is the same folder as " + c.input + "\n");
    EXPECT_EQ(listing(dataset_.jpg_dir()), std::vector<std::string>{"p.jpg"});
    EXPECT_EQ(listing(dataset_.xml_dir()), std::vector<std::string>{"p.xml"});
    // A listing alone would miss a picture overwritten under its own name, so the bytes are
    // compared too.
    EXPECT_EQ(testing::read_file(dataset_.jpg_dir() + "/p.jpg"), picture);
  }
}

// Everything in `folder` but the file system filler.
std::vector<std::string> outputs_in(const std::string& folder) {
  std::vector<std::string> names = listing(folder);
  names.erase(std::remove(names.begin(), names.end(), "filler"), names.end());
  // Sorted so that the comparison does not hang on the order in which the system lists a folder.
  std::sort(names.begin(), names.end());
  return names;
}

// A run whose one picture could not be written for `reason`: the error
// line, nothing on stdout, and the earlier picture of that name kept as it
// was, alone in label/.
void expect_failed_write(const ProcessResult& r, const std::string& p_out,
                         const std::string& label_dir,
                         const std::string& reason) {
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "quillbox: error: " + p_out + ": cannot write: " + reason + "\n");
  // The caller must have put exactly this text at p_out before the run. Finding it whole shows
  // that the old file was not truncated first, and the listing below that no partial file was left
  // beside it.
  EXPECT_EQ(testing::read_file(p_out), "the earlier picture");
  EXPECT_EQ(outputs_in(label_dir), std::vector<std::string>{"p.jpg"});
}

TEST_F(LabelFolderTest, IsOnAFullFileSystem) {
  // The folder must exist before a file system can be mounted on it.
  std::filesystem::create_directory(dataset_.label_dir());
  testing::SmallFileSystem disk(dataset_.label_dir(), 64 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a file system here";
  // The order matters: written before the mount, the file would be hidden beneath it; written
  // after fill(), it would find no room.
  testing::write_file(p_out(), "the earlier picture");
  disk.fill();
  expect_failed_write(run_quillbox({dataset_.root()}), p_out(),
                      dataset_.label_dir(), "No space left on device");
}

TEST_F(LabelFolderTest, WriteCutShortByAFileSizeLimit) {
  // The same failure without root: the kernel refuses the write.
  std::filesystem::create_directory(dataset_.label_dir());
  testing::write_file(p_out(), "the earlier picture");
  testing::ProcessOptions options;
  // Applies to the run and not to the 19-byte file written above. Passing such a limit raises
  // SIGXFSZ, which ends a process by default, so the expected message and status 1 also show that
  // the command outlives the signal.
  options.file_size_limit = 1000;
  expect_failed_write(run_quillbox({dataset_.root()}, options), p_out(),
                      dataset_.label_dir(), "File too large");
}

}  // namespace
}  // namespace quillbox
