// Measures what decoding a picture takes in memory, against what
// decode_cost_bytes() reserves for it.
//
//   picture_cost [--scale K] DIR
//
// writes pictures of every admitted format and JPEG coding into DIR (the
// JPEG ones at 4000x3000 and 8000x6000, the others at 4000x3000; --scale
// divides both sides by K for a quick run) and decodes each as a run does
// (decode_picture()) in a fresh process of its own (this program, run
// again with --decode), after a small picture of the same coding, so that
// the library's one-time set-up is not counted. The peak resident memory
// above what the process held just before the decode (VmHWM after
// resetting it through /proc/self/clear_refs, less VmRSS) is the decode's
// real cost. Prints one line per picture: the measured peak, the
// predicted cost, and their ratio.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "picture/decode_picture.h"
#include "picture/picture_info.h"
#include "tests/test_pictures.h"

namespace {

using quillbox::testing::JpegOptions;

int64_t status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.compare(0, key.size(), key) == 0) {
      return std::atoll(line.c_str() + key.size());
    }
  }
  return -1;
}

// Run in a process of its own: decodes `warm_up` (a small picture of the
// same format and coding) so that the library's one-time set-up is done,
// then prints the peak bytes above the baseline that the run's decode of
// `path` (decode_picture(), as a run calls it) took, and the decoded size.
int decode(const std::string& warm_up, const std::string& path) {
  cv::setNumThreads(1);
  const quillbox::OpenedPicture small = quillbox::open_picture(warm_up);
  const quillbox::OpenedPicture file = quillbox::open_picture(path);
  if (!small.check.info || !file.check.info) return 1;
  if (quillbox::decode_picture(small, warm_up).empty()) return 1;
  {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
  }
  const int64_t before = status_kib("VmRSS");
  const cv::Mat im = quillbox::decode_picture(file, path);
  const int64_t peak = status_kib("VmHWM");
  std::printf("%lld %d %d\n", static_cast<long long>(peak - before) * 1024,
              im.cols, im.rows);
  return im.empty() ? 1 : 0;
}

// A photo-like picture: smooth shapes and fine noise, so that the
// encoders work as on a photograph.
cv::Mat photo(int width, int height) {
  cv::Mat small(height / 16 + 1, width / 16 + 1, CV_8UC3);
  cv::randu(small, 0, 255);
  cv::Mat im;
  cv::resize(small, im, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
  cv::Mat noise(height, width, CV_8UC3);
  cv::randn(noise, 0, 12);
  im += noise;
  return im;
}

struct Case {
  std::string name;
  std::string bytes;
};

void write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string encoded(const cv::Mat& im, const char* ext,
                    const std::vector<int>& params = {}) {
  return quillbox::testing::encoded_picture(im, ext, params);
}

// Every case at `sizes`; only the first size gets the formats other than
// the common JPEG codings.
std::vector<Case> cases(const std::vector<cv::Size>& sizes) {
  std::vector<Case> all;
  for (const cv::Size size : sizes) {
    const cv::Mat im = photo(size.width, size.height);
    const std::string at = std::string(" ")
                               .append(std::to_string(im.cols))
                               .append("x")
                               .append(std::to_string(im.rows));
    using quillbox::testing::libjpeg_picture;
    all.push_back({"JPEG baseline 4:2:0" + at, libjpeg_picture(im, {})});
    all.push_back({"JPEG progressive 4:2:0" + at,
                   libjpeg_picture(im, {.progressive = true})});
    all.push_back(
        {"JPEG progressive 4:4:4" + at,
         libjpeg_picture(
             im, {.progressive = true, .h_sampling = 1, .v_sampling = 1})});
    all.push_back(
        {"JPEG orientation 6" + at,
         quillbox::testing::with_exif_orientation(libjpeg_picture(im, {}), 6)});
    if (size != sizes.front()) continue;
    all.push_back(
        {"JPEG orientation 3" + at,
         quillbox::testing::with_exif_orientation(libjpeg_picture(im, {}), 3)});
    all.push_back(
        {"JPEG arithmetic" + at, libjpeg_picture(im, {.arithmetic = true})});
    all.push_back(
        {"JPEG arithmetic progressive" + at,
         libjpeg_picture(im, {.progressive = true, .arithmetic = true})});
    all.push_back({"JPEG a scan per component" + at,
                   libjpeg_picture(im, {.separate_scans = true})});
    all.push_back({"JPEG grey" + at, libjpeg_picture(im, {.grey = true})});
    all.push_back({"JPEG CMYK" + at,
                   libjpeg_picture(
                       im, {.cmyk = true, .h_sampling = 1, .v_sampling = 1})});
    all.push_back({"JPEG restart markers" + at,
                   libjpeg_picture(im, {.restart_rows = 1})});
    cv::Mat alpha, grey, deep;
    cv::cvtColor(im, alpha, cv::COLOR_BGR2BGRA);
    cv::cvtColor(im, grey, cv::COLOR_BGR2GRAY);
    im.convertTo(deep, CV_16UC3, 257);
    all.push_back({"PNG" + at, encoded(im, ".png")});
    all.push_back({"PNG alpha" + at, encoded(alpha, ".png")});
    all.push_back({"PNG 16-bit" + at, encoded(deep, ".png")});
    all.push_back({"PNG grey" + at, encoded(grey, ".png")});
    all.push_back({"BMP" + at, encoded(im, ".bmp")});
    all.push_back({"WebP lossy" + at,
                   encoded(im, ".webp", {cv::IMWRITE_WEBP_QUALITY, 80})});
    all.push_back({"WebP lossless" + at, encoded(im, ".webp")});
    all.push_back({"WebP lossy, alpha" + at,
                   encoded(alpha, ".webp", {cv::IMWRITE_WEBP_QUALITY, 80})});
    all.push_back({"TIFF" + at, encoded(im, ".tiff")});
    all.push_back({"TIFF 16-bit" + at, encoded(deep, ".tiff")});
  }
  return all;
}

// Runs `self --decode warm_up path` and reads its line.
bool measure(const char* self, const std::string& warm_up,
             const std::string& path, int64_t* peak) {
  const std::string command =
      std::string(self) + " --decode '" + warm_up + "' '" + path + "'";
  FILE* child = ::popen(command.c_str(), "r");
  if (!child) return false;
  long long bytes = 0;
  int width = 0, height = 0;
  const bool read =
      std::fscanf(child, "%lld %d %d", &bytes, &width, &height) == 3;
  const int status = ::pclose(child);
  *peak = bytes;
  return read && status == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--decode") {
    return decode(argv[2], argv[3]);
  }
  int scale = 1;
  int arg = 1;
  if (argc >= 3 && std::string(argv[1]) == "--scale") {
    scale = std::atoi(argv[2]);
    arg = 3;
  }
  if (argc != arg + 1 || scale < 1) {
    std::fprintf(stderr, "usage: picture_cost [--scale K] DIR\n");
    return 2;
  }
  const std::string dir = argv[arg];
  cv::setNumThreads(1);
  std::printf("%-40s %10s %10s %7s\n", "picture", "peak-MiB", "cost-MiB",
              "cost/pk");
  int failures = 0;
  const std::vector<Case> big = cases({cv::Size(4000 / scale, 3000 / scale),
                                       cv::Size(8000 / scale, 6000 / scale)});
  const std::vector<Case> small = cases({cv::Size(64, 48), cv::Size(128, 96)});
  const std::string path = dir + "/picture.jpg";
  const std::string warm_up = dir + "/warm-up.jpg";
  for (size_t k = 0; k < big.size(); ++k) {
    const Case& c = big[k];
    write(path, c.bytes);
    write(warm_up, small[k].bytes);
    const quillbox::PictureCheck check = quillbox::read_picture_info(path);
    int64_t peak = 0;
    if (!check.info || !measure(argv[0], warm_up, path, &peak)) {
      std::printf("%-40s failed: %s\n", c.name.c_str(), check.refusal.c_str());
      ++failures;
      continue;
    }
    const int64_t cost = quillbox::decode_cost_bytes(*check.info);
    std::printf("%-40s %10.1f %10.1f %7.2f\n", c.name.c_str(), peak / 1048576.0,
                cost / 1048576.0,
                static_cast<double>(cost) / static_cast<double>(peak));
    std::fflush(stdout);
  }
  std::remove(path.c_str());
  std::remove(warm_up.c_str());
  return failures ? 1 : 0;
}
