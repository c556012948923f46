// Pictures of every admitted format and JPEG coding, marked by the built
// command: each output is byte for byte what the image library's own
// cv::imread, the drawing and cv::imencode give, with -j 1 and with the
// default number of jobs. Files that cannot be opened say why.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "marking/marking.h"
#include "tests/quillbox_process.h"
#include "tests/test_dataset.h"
#include "tests/test_pictures.h"

namespace quillbox {
namespace {

using testing::encoded_picture;
using testing::JpegOptions;
using testing::libjpeg_picture;
using testing::ProcessResult;
using testing::run_quillbox;
using testing::TestDataset;

const std::vector<testing::TestObject> kBoxes = {{"dog", 5, 12, 30, 40},
                                                 {"cat", 2, 3, 60, 20}};

// What the command must write for the picture at `path` with kBoxes, "dog"
// chosen: the library's decode, drawing and encoding.
std::string expected_output(const std::string& path) {
  cv::Mat im = cv::imread(path);
  EXPECT_FALSE(im.empty()) << path;
  const MarkingStyle style;
  draw_labeled_box(im, {5, 12, 30, 40, "dog"}, style.label_color, style);
  draw_labeled_box(im, {2, 3, 60, 20, "cat"}, style.other_color, style);
  return encoded_picture(im, ".jpg");
}

struct Picture {
  std::string name;
  std::string bytes;
};

// Writes `pictures` into a dataset, each annotated with kBoxes, and checks
// the command's output files against the library's, for -j 1 and the
// default.
void expect_marked_as_the_library_marks(const std::vector<Picture>& pictures) {
  TestDataset dataset;
  for (const Picture& p : pictures) {
    testing::write_file(dataset.jpg_dir() + "/" + p.name + ".jpg", p.bytes);
    dataset.add_annotation(p.name, kBoxes);
  }
  std::vector<std::string> expected;
  for (const Picture& p : pictures) {
    expected.push_back(
        expected_output(dataset.jpg_dir() + "/" + p.name + ".jpg"));
  }
  for (const std::vector<std::string>& jobs :
       {std::vector<std::string>{"-j", "1"}, std::vector<std::string>{}}) {
    std::filesystem::remove_all(dataset.label_dir());
    std::vector<std::string> args = jobs;
    args.push_back(dataset.root());
    args.push_back("dog");
    const ProcessResult r = run_quillbox(args);
    const std::string mode = jobs.empty() ? "default -j" : "-j 1";
    ASSERT_EQ(r.exit_status, 0) << mode << ": " << r.err;
    EXPECT_NE(
        r.out.find("total draw files: " + std::to_string(pictures.size())),
        std::string::npos)
        << mode;
    for (size_t k = 0; k < pictures.size(); ++k) {
      const std::string out = testing::read_file(dataset.label_dir() + "/" +
                                                 pictures[k].name + ".jpg");
      EXPECT_TRUE(out == expected[k])
          << mode << ": " << pictures[k].name << " differs from the library's";
    }
  }
}

TEST(Pictures, EveryFormatAndCodingIsMarkedAsTheLibraryMarksIt) {
  const cv::Mat im = testing::scene_picture(97, 61);
  cv::Mat alpha, grey, deep;
  cv::cvtColor(im, alpha, cv::COLOR_BGR2BGRA);
  alpha(cv::Rect(0, 0, 40, 30)).setTo(cv::Scalar(10, 20, 30, 90));
  cv::cvtColor(im, grey, cv::COLOR_BGR2GRAY);
  im.convertTo(deep, CV_16UC3, 257);
  const std::string plain = libjpeg_picture(im, {});
  expect_marked_as_the_library_marks({
      {"png", encoded_picture(im, ".png")},
      {"png-alpha", encoded_picture(alpha, ".png")},
      {"png-16-bit", encoded_picture(deep, ".png")},
      {"png-grey", encoded_picture(grey, ".png")},
      {"bmp", encoded_picture(im, ".bmp")},
      {"bmp-grey", encoded_picture(grey, ".bmp")},
      {"bmp-alpha", encoded_picture(alpha, ".bmp")},
      {"webp-lossy",
       encoded_picture(im, ".webp", {cv::IMWRITE_WEBP_QUALITY, 75})},
      {"webp-lossless", encoded_picture(im, ".webp")},
      {"webp-alpha", encoded_picture(alpha, ".webp")},
      {"tiff", encoded_picture(im, ".tiff")},
      {"tiff-16-bit", encoded_picture(deep, ".tiff")},
      {"tiff-grey", encoded_picture(grey, ".tiff")},
      {"jpeg-baseline", plain},
      {"jpeg-grey", libjpeg_picture(im, {.grey = true})},
      {"jpeg-cmyk", libjpeg_picture(im, {.cmyk = true})},
      {"jpeg-progressive", libjpeg_picture(im, {.progressive = true})},
      {"jpeg-arithmetic", libjpeg_picture(im, {.arithmetic = true})},
      {"jpeg-arithmetic-progressive",
       libjpeg_picture(im, {.progressive = true, .arithmetic = true})},
      {"jpeg-restart-markers", libjpeg_picture(im, {.restart_rows = 1})},
      {"jpeg-scan-per-component",
       libjpeg_picture(im, {.separate_scans = true})},
      {"jpeg-4-4-4", libjpeg_picture(im, {.h_sampling = 1, .v_sampling = 1})},
      {"jpeg-4-2-2", libjpeg_picture(im, {.v_sampling = 1})},
      {"jpeg-orientation-6", testing::with_exif_orientation(plain, 6)},
      {"jpeg-orientation-3", testing::with_exif_orientation(plain, 3)},
      {"png-orientation-6", testing::with_png_exif_orientation(
                                encoded_picture(im, ".png"), 6, true)},
  });
}

// Solid colour keeps the files small; the decoder still makes every pixel.
TEST(Pictures, BigPicturesUpToThreeHundredMegapixels) {
  expect_marked_as_the_library_marks({
      {"108-mp", testing::solid_jpeg(12000, 9000)},
      {"300-mp-progressive",
       testing::solid_jpeg(20000, 15000, {.progressive = true})},
  });
}

TEST(Pictures, FilesThatCannotBeOpenedSayWhy) {
  struct Case {
    const char* what;
    std::string err;  // after "quillbox: error: <root>/JPEGImages/p.jpg: "
  } const kCases[] = {
      {"dangling link", "cannot open the picture: No such file or directory"},
      {"folder", "cannot open the picture: Is a directory"},
      {"unreadable", "cannot open the picture: Permission denied"},
  };
  for (const Case& c : kCases) {
    TestDataset dataset;
    const std::string picture = dataset.jpg_dir() + "/p.jpg";
    testing::ProcessOptions options;
    if (std::string(c.what) == "dangling link") {
      std::filesystem::create_symlink(dataset.jpg_dir() + "/gone.jpg", picture);
    } else if (std::string(c.what) == "folder") {
      std::filesystem::create_directory(picture);
    } else {
      testing::write_file(picture,
                          libjpeg_picture(testing::scene_picture(8, 8), {}));
      ASSERT_EQ(::chmod(picture.c_str(), 0), 0);
      // Root reads any file, unless it runs without the capabilities to.
      options.permissions_hold = true;
    }
    dataset.add_annotation("p", kBoxes);
    const ProcessResult r = run_quillbox({dataset.root()}, options);
    EXPECT_EQ(r.exit_status, 1) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.err, "quillbox: error: " + picture + ": " + c.err + "\n")
        << c.what;
    EXPECT_EQ(dataset.label_files(), std::vector<std::string>{}) << c.what;
  }
}

}  // namespace
}  // namespace quillbox

namespace quillbox {
namespace {

// The environment can move the image library's limits; the run then
// leaves the size to the library, refusing nothing it would decode.
TEST(Pictures, LimitsMovedByTheEnvironmentAreTheLibrarys) {
  TestDataset dataset;
  const cv::Mat wide(1, (1 << 20) + 1, CV_8UC3, cv::Scalar(1, 2, 3));
  testing::write_file(dataset.jpg_dir() + "/p.jpg",
                      encoded_picture(wide, ".bmp"));
  dataset.add_annotation("p", kBoxes);
  const ProcessResult refused = run_quillbox({dataset.root()});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.err, "quillbox: error: " + dataset.jpg_dir() +
                             "/p.jpg: picture of 1048577x1 pixels is larger "
                             "than the limit of 1048576 pixels a side\n");
  ASSERT_EQ(::setenv("OPENCV_IO_MAX_IMAGE_WIDTH", "2000000", 1), 0);
  const ProcessResult decoded = run_quillbox({dataset.root()});
  ::unsetenv("OPENCV_IO_MAX_IMAGE_WIDTH");
  // Decoded now; it is the JPEG encoder that cannot take it, as for
  // imread and imencode.
  EXPECT_EQ(decoded.exit_status, 1);
  EXPECT_EQ(decoded.err.find("quillbox: error: " + dataset.label_dir() +
                             "/p.jpg: image library error: "),
            0u)
      << decoded.err;
  EXPECT_NE(decoded.err.find("65500"), std::string::npos) << decoded.err;
}

}  // namespace
}  // namespace quillbox
