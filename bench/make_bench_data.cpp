// Writes the benchmark's datasets that tools/make_dataset does not make.
//
//   make_bench_data big DIR COUNT WIDTH HEIGHT
//       COUNT photo-like progressive JPEGs of WIDTH x HEIGHT, each with an
//       annotation of one "dog" box
//   make_bench_data noisy DIR COUNT WIDTH HEIGHT
//       the same as baseline JPEGs with four times the grain, as a camera's
//       high-ISO photographs are (about 23 MB at 8000x6000)
//   make_bench_data cheap DIR COUNT
//       COUNT entries that need no picture: empty "*.jpg" files, every
//       second one with an annotation of one "cat" box (run with LABELS
//       "dog" and EXPORT_EMPTY "" they only print a line)
//
// The same arguments always give the same bytes.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string annotation(const std::string& label, int xmin, int ymin, int xmax,
                       int ymax) {
  return "<annotation><object><name>" + label + "</name><bndbox><xmin>" +
         std::to_string(xmin) + "</xmin><ymin>" + std::to_string(ymin) +
         "</ymin><xmax>" + std::to_string(xmax) + "</xmax><ymax>" +
         std::to_string(ymax) + "</ymax></bndbox></object></annotation>\n";
}

// A gradient with soft discs and grain: it compresses like a photograph.
cv::Mat photo_like(cv::RNG& rng, int width, int height, int grain_spread) {
  cv::Mat im(height, width, CV_8UC3);
  const cv::Vec3f top(rng.uniform(40, 200), rng.uniform(40, 200),
                      rng.uniform(40, 200));
  const cv::Vec3f bottom(rng.uniform(20, 160), rng.uniform(20, 160),
                         rng.uniform(20, 160));
  for (int y = 0; y < height; ++y) {
    const float t = static_cast<float>(y) / static_cast<float>(height);
    const cv::Vec3f c = top * (1 - t) + bottom * t;
    im.row(y).setTo(cv::Scalar(c[0], c[1], c[2]));
  }
  for (int k = 0; k < 12; ++k) {
    cv::circle(im, {rng.uniform(0, width), rng.uniform(0, height)},
               rng.uniform(10, std::max(11, width / 6)),
               cv::Scalar(rng.uniform(0, 255), rng.uniform(0, 255),
                          rng.uniform(0, 255)),
               cv::FILLED, cv::LINE_AA);
  }
  cv::Mat grain(im.size(), CV_8UC3);
  cv::randu(grain, 0, grain_spread);
  im += grain;
  return im;
}

int usage() {
  std::fprintf(stderr,
               "usage: make_bench_data big|noisy DIR COUNT WIDTH HEIGHT\n"
               "       make_bench_data cheap DIR COUNT\n");
  return 2;
}

bool parse(const char* text, int& value) {
  const std::string_view s(text);
  const auto [end, error] =
      std::from_chars(s.data(), s.data() + s.size(), value);
  return error == std::errc() && end == s.data() + s.size() && value > 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  const std::string kind = argv[1];
  const std::string dir = argv[2];
  int count = 0, width = 0, height = 0;
  if (!parse(argv[3], count)) return usage();
  const bool pictures = kind == "big" || kind == "noisy";
  if (pictures &&
      (argc != 6 || !parse(argv[4], width) || !parse(argv[5], height))) {
    return usage();
  }
  if (!pictures && (kind != "cheap" || argc != 4)) return usage();
  std::filesystem::create_directories(dir + "/JPEGImages");
  std::filesystem::create_directories(dir + "/Annotations");
  cv::RNG rng(1);
  const bool noisy = kind == "noisy";
  const std::vector<int> params = {cv::IMWRITE_JPEG_PROGRESSIVE, noisy ? 0 : 1};
  for (int k = 0; k < count; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "%06d", k);
    const std::string jpg = dir + "/JPEGImages/" + name + ".jpg";
    const std::string xml = dir + "/Annotations/" + name + ".xml";
    if (pictures) {
      const cv::Mat im = photo_like(rng, width, height, noisy ? 40 : 12);
      if (!cv::imwrite(jpg, im, params)) {
        std::fprintf(stderr, "make_bench_data: cannot write %s\n", jpg.c_str());
        return 1;
      }
      write_text(xml, annotation("dog", width / 10, height / 10, width / 2,
                                 height / 2));
    } else {
      write_text(jpg, "");
      if (k % 2 == 1) write_text(xml, annotation("cat", 1, 2, 30, 40));
    }
  }
  return 0;
}
