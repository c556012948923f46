/*
 * Builds the datasets that the tests run on and reads back what a run left behind. A TestDataset
 * owns a TempDir, so its pictures, annotations and label/ output live under one root that
 * disappears with the object. Annotations go from a list of objects through annotation_xml to
 * write_file, while pictures are encoded by OpenCV. SmallFileSystem provides a disk that can
 * really be filled, for tests of failing writes. The remaining helpers compare folders, change
 * JPEG headers and judge pixels with a tolerance for lossy coding. Failures are reported through
 * gtest, so these helpers are meant to be called from a running test.
 */
#include "tests/test_dataset.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

namespace quillbox::testing {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR is treated like an unset one; otherwise the folder would be created directly
  // under the file system root.
  std::string pattern =
      std::string(base && *base ? base : "/tmp") + "/quillbox-test-XXXXXX";
  // mkdtemp replaces the six X characters in place, so it needs the writable buffer, and pattern
  // holds the real path only after the call.
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary folder";
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overloads are used because an exception leaving a destructor would end the
  // whole test program.
  std::error_code ignored;
  // Tests may leave folders without write permission behind.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

SmallFileSystem::SmallFileSystem(const std::string& folder, size_t bytes)
    : folder_(folder) {
  const std::string options = "size=" + std::to_string(bytes);
  mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallFileSystem::~SmallFileSystem() {
  // MNT_DETACH takes the mount out of the tree even while a file on it is still open.
  if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

// Call this only when mounted() is true; otherwise the loop fills whatever file system holds the
// folder.
void SmallFileSystem::fill() const {
  const std::string path = folder_ + "/filler";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  ASSERT_GE(fd, 0) << path;
  const std::string block(4096, 'f');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  // errno is saved at once because close may overwrite it. The check below then tells a full disk
  // from a write that stopped for another reason.
  const int error = errno;
  ::close(fd);
  EXPECT_EQ(error, ENOSPC);
}

// dir_ is already built when this body runs, so root() is valid. label/ is not created, which lets
// tests take its existence as a sign that a run got as far as writing.
TestDataset::TestDataset() {
  std::filesystem::create_directories(jpg_dir());
  std::filesystem::create_directories(xml_dir());
}

void TestDataset::add_picture(const std::string& name, int width,
                              int height) const {
  // cv::Mat takes rows before columns, so height comes first.
  const cv::Mat im(height, width, CV_8UC3, cv::Scalar::all(kGrey));
  ASSERT_TRUE(cv::imwrite(jpg_dir() + "/" + name + ".jpg", im));
}

void TestDataset::add_annotation(const std::string& name,
                                 const std::vector<TestObject>& objects) const {
  add_annotation_text(name, annotation_xml(objects));
}

void TestDataset::add_annotation_text(const std::string& name,
                                      std::string_view xml) const {
  write_file(xml_dir() + "/" + name + ".xml", xml);
}

std::vector<std::string> TestDataset::label_files() const {
  std::vector<std::string> names;
  std::error_code error;
  // With the error_code overload a missing label/ gives an empty list instead of an exception.
  for (const auto& entry :
       std::filesystem::directory_iterator(label_dir(), error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string billion_laughs() {
  std::string xml = "<!DOCTYPE r [<!ENTITY a0 'lollollollollol'>";
  // Each entity refers ten times to the one before: a1 stands for ten copies of a0, a2 for a
  // hundred and a9 for 10^9, while the document itself stays under a kilobyte.
  for (int k = 1; k < 10; ++k) {
    xml += "<!ENTITY a" + std::to_string(k) + " '";
    for (int n = 0; n < 10; ++n) xml += "&a" + std::to_string(k - 1) + ";";
    xml += "'>";
  }
  return xml + "]><r>&a9;</r>";
}

std::vector<std::string> listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.push_back(e.path().filename().string());
  }
  return names;
}

std::map<std::string, std::string> files_of(const std::string& folder) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (const auto& e : std::filesystem::directory_iterator(folder, error)) {
    files[e.path().filename().string()] = read_file(e.path());
  }
  return files;
}

std::string annotation_xml(const std::vector<TestObject>& objects) {
  std::ostringstream xml;
  xml << "<annotation>\n";
  for (const TestObject& o : objects) {
    xml << "  <object>\n";
    if (o.name) {
      // The name is written without escaping, so a & or < in it reaches the XML as it is.
      xml << "    <name>" << *o.name << "</name>\n";
    } else {
      xml << "    <name/>\n";
    }
    xml << "    <bndbox><xmin>" << o.xmin << "</xmin><ymin>" << o.ymin
        << "</ymin><xmax>" << o.xmax << "</xmax><ymax>" << o.ymax
        << "</ymax></bndbox>\n  </object>\n";
  }
  xml << "</annotation>\n";
  return xml.str();
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

// A file that cannot be opened reads as an empty string, without an error.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

cv::Mat read_picture(const std::string& path) {
  cv::Mat im = cv::imread(path);
  EXPECT_FALSE(im.empty()) << "cannot decode " << path;
  return im;
}

std::string jpeg_bytes(const cv::Mat& im, const std::vector<int>& params) {
  std::vector<unsigned char> bytes;
  EXPECT_TRUE(cv::imencode(".jpg", im, bytes, params));
  return std::string(bytes.begin(), bytes.end());
}

std::string with_frame_size(std::string jpeg, int width, int height) {
  // Finds the baseline frame marker. After its two bytes come a two-byte length and one byte of
  // precision, so the height starts at offset 5 and the width at 7, high byte first: a width of
  // 300 is stored as 1 and 44. The coded image data stays as it was.
  const size_t frame = jpeg.find("\xff\xc0");
  EXPECT_NE(frame, std::string::npos);
  if (frame == std::string::npos) return jpeg;
  jpeg[frame + 5] = static_cast<char>(height >> 8);
  jpeg[frame + 6] = static_cast<char>(height & 0xff);
  jpeg[frame + 7] = static_cast<char>(width >> 8);
  jpeg[frame + 8] = static_cast<char>(width & 0xff);
  return jpeg;
}

namespace {
// JPEG coding shifts pure colours, so a channel may be off by 60: 0 accepts up to 60, and 255
// accepts 195 and above.
bool near(int value, int target) { return std::abs(value - target) <= 60; }
}  // namespace

// OpenCV stores pixels as blue, green, red, so red is the last channel.
bool is_red(const cv::Vec3b& p) {
  return near(p[0], 0) && near(p[1], 0) && near(p[2], 255);
}
bool is_blue(const cv::Vec3b& p) {
  return near(p[0], 255) && near(p[1], 0) && near(p[2], 0);
}
bool is_grey(const cv::Vec3b& p) {
  return std::abs(p[0] - kGrey) <= 12 && std::abs(p[1] - kGrey) <= 12 &&
         std::abs(p[2] - kGrey) <= 12;
}

}  // namespace quillbox::testing
