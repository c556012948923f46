// Small datasets built inside tests: a temporary root with JPEGImages/ and
// Annotations/, pictures made with the image library, annotations written
// from a list of objects, and a console that keeps its lines.
#ifndef QUILLBOX_TESTS_TEST_DATASET_H_
#define QUILLBOX_TESTS_TEST_DATASET_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

#include "base/console.h"

namespace quillbox::testing {

struct TestObject {
  std::optional<std::string> name;  // nullopt: an empty <name/>
  int xmin, ymin, xmax, ymax;
};

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A file system of `bytes` bytes (tmpfs) mounted on `folder`, which must
// exist, for the life of the object. Mounting needs root; mounted() says
// whether it worked, so a test can skip without.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& folder, size_t bytes);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }
  // Writes a file into the folder until the file system is full.
  void fill() const;

 private:
  std::string folder_;
  bool mounted_ = false;
};

// A dataset root with JPEGImages/ and Annotations/ in a TempDir.
class TestDataset {
 public:
  TestDataset();
  const std::string& root() const { return dir_.path(); }
  std::string jpg_dir() const { return root() + "/JPEGImages"; }
  std::string xml_dir() const { return root() + "/Annotations"; }
  std::string label_dir() const { return root() + "/label"; }

  // JPEGImages/<name>.jpg, a uniform grey picture.
  void add_picture(const std::string& name, int width = 320,
                   int height = 240) const;
  // Annotations/<name>.xml holding `objects`.
  void add_annotation(const std::string& name,
                      const std::vector<TestObject>& objects) const;
  // Annotations/<name>.xml with exactly `xml`.
  void add_annotation_text(const std::string& name, std::string_view xml) const;

  // The entry names of label/, sorted.
  std::vector<std::string> label_files() const;

 private:
  TempDir dir_;
};

// The grey of TestDataset pictures.
constexpr int kGrey = 128;

std::string annotation_xml(const std::vector<TestObject>& objects);
// A document whose nested entities would expand to a billion bytes.
std::string billion_laughs();
void write_file(const std::string& path, std::string_view bytes);
std::string read_file(const std::string& path);
// The entry names of `folder` in the order the system lists them, which
// is the order a run walks them in.
std::vector<std::string> listing(const std::string& folder);
// The files of `folder` by name, with their bytes; empty when the folder
// does not exist.
std::map<std::string, std::string> files_of(const std::string& folder);
// Decodes the picture at `path`; fails the test when it cannot.
cv::Mat read_picture(const std::string& path);

// `im` encoded as JPEG at the image library's defaults, plus `params`.
std::string jpeg_bytes(const cv::Mat& im, const std::vector<int>& params = {});
// `jpeg` (baseline) with the width and height of its frame header replaced.
std::string with_frame_size(std::string jpeg, int width, int height);

// True when the pixel is near the pure colour (0,0,255)/(255,0,0) after
// JPEG compression.
bool is_red(const cv::Vec3b& pixel);
bool is_blue(const cv::Vec3b& pixel);
bool is_grey(const cv::Vec3b& pixel);

class RecordingConsole : public Console {
 public:
  void write_line(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

}  // namespace quillbox::testing

#endif  // QUILLBOX_TESTS_TEST_DATASET_H_
