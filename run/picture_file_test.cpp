#include "run/picture_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "base/error.h"
#include "tests/test_dataset.h"

namespace quillbox {
namespace {

TEST(PictureFile, EncodesTheBytesThatImwriteWrites) {
  testing::TempDir dir;
  cv::Mat im(90, 120, CV_8UC3, cv::Scalar(10, 200, 30));
  cv::circle(im, {60, 45}, 30, cv::Scalar(250, 20, 90), -1);
  const std::string path = dir.path() + "/a.jpg";
  ASSERT_TRUE(cv::imwrite(path, im));
  const std::vector<unsigned char> bytes = encode_jpeg(im, path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            testing::read_file(path));
}

TEST(PictureFile, ReplacesAnExistingFileWhole) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/a.jpg";
  testing::write_file(path, "old contents that are longer");
  write_file_atomically(path, {'n', 'e', 'w'});
  EXPECT_EQ(testing::read_file(path), "new");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(PictureFile, FailedWriteNamesThePathAndKeepsTheOldFile) {
  testing::TempDir dir;
  // A folder in the way of the rename.
  const std::string blocked = dir.path() + "/b.jpg";
  std::filesystem::create_directory(blocked);
  try {
    write_file_atomically(blocked, {'x'});
    ADD_FAILURE();
  } catch (const WriteError& e) {
    EXPECT_EQ(std::string(e.what()), blocked + ": cannot write: Is a directory");
  }
  EXPECT_TRUE(std::filesystem::is_directory(blocked));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);  // no temporary file left behind

  try {
    write_file_atomically(dir.path() + "/missing/c.jpg", {'x'});
    ADD_FAILURE();
  } catch (const WriteError& e) {
    EXPECT_EQ(std::string(e.what()), dir.path() +
                                         "/missing/c.jpg: cannot write: No "
                                         "such file or directory");
  }
}

}  // namespace
}  // namespace quillbox
