// Arbitrary bytes as a picture file, decoded by both the libjpeg-turbo
// fast path and the image library's imread. Whenever the fast path takes a
// file, it must give exactly imread's pixels and exactly what imread
// prints on stderr, and its encoder exactly imencode(".jpg")'s bytes for
// that picture; anything else is a finding. Files the run refuses before
// decoding are left out, and so are pictures of more than 2^24 pixels.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "fuzz/fuzz_support.h"
#include "picture/jpeg_turbo.h"
#include "picture/picture_info.h"

namespace {

using quillbox::fuzz::check;
using quillbox::fuzz::scratch_folder;
using quillbox::fuzz::write_input;

// Two files in a temporary folder (in memory where /dev/shm exists): the
// picture, and what imread prints on stderr.
class Scratch {
 public:
  Scratch() { root_ = scratch_folder("quillbox-jpeg-fuzz"); }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  std::string picture() const { return root_ + "/p.jpg"; }
  std::string stderr_file() const { return root_ + "/stderr"; }

 private:
  std::string root_;
};

// cv::imread(path), and what it printed on stderr.
cv::Mat imread_capturing_stderr(const std::string& path,
                                const std::string& capture,
                                std::string& printed) {
  std::fflush(stderr);
  const int saved = ::dup(2);
  const int fd = ::open(capture.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  check(saved >= 0 && fd >= 0);
  check(::dup2(fd, 2) == 2);
  cv::Mat im = cv::imread(path);
  std::fflush(stderr);
  check(::dup2(saved, 2) == 2);
  ::close(saved);
  printed.clear();
  char buffer[4096];
  check(::lseek(fd, 0, SEEK_SET) == 0);
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
    printed.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return im;
}

bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.type() != b.type()) return false;
  for (int y = 0; y < a.rows; ++y) {
    if (std::memcmp(a.ptr(y), b.ptr(y), a.cols * a.elemSize()) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Scratch scratch;
  const std::string path = scratch.picture();
  write_input(path, data, size);
  // The run decodes pictures up to the image library's own limit; smaller
  // ones keep the fuzzer within its memory.
  const quillbox::PictureCheck header = quillbox::read_picture_info(path);
  if (!header.info || header.info->width * header.info->height > (1 << 24)) {
    return 0;
  }

  const std::optional<quillbox::TurboPicture> fast =
      quillbox::decode_jpeg_turbo(path);
  if (!fast) return 0;
  std::string printed;
  const cv::Mat expected =
      imread_capturing_stderr(path, scratch.stderr_file(), printed);
  check(!expected.empty());
  check(same_pixels(fast->im, expected));
  check(fast->warnings == printed);

  const auto bytes = quillbox::encode_jpeg_turbo(fast->im);
  check(bytes.has_value());
  std::vector<unsigned char> reference;
  check(cv::imencode(".jpg", expected, reference));
  check(bytes->size() == reference.size() &&
        std::memcmp(bytes->data(), reference.data(), reference.size()) == 0);
  return 0;
}
