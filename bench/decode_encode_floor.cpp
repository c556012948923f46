// The floor for a marking run: the same picture decoding (cv::imread) and
// JPEG encoding (cv::imencode ".jpg") calls that quillbox makes, alone,
// over every picture of a dataset, spread over THREADS threads. Nothing is
// drawn or written; the encoded bytes are dropped.
//
//   decode_encode_floor [--annotated-only] DATASET THREADS
//
// --annotated-only takes only the pictures that have an annotation, the
// ones a run without notice copies must decode.
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace {

bool exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

[[noreturn]] void usage_error() {
  std::fprintf(stderr,
               "usage: decode_encode_floor [--annotated-only] DATASET "
               "THREADS\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  bool annotated_only = false;
  int k = 1;
  if (k < argc && std::strcmp(argv[k], "--annotated-only") == 0) {
    annotated_only = true;
    ++k;
  }
  if (argc - k != 2) usage_error();
  const std::string root = argv[k];
  const int threads = std::atoi(argv[k + 1]);
  if (threads < 1) usage_error();
  // The same choice as the quillbox command: one picture per thread, and
  // no pool of the image library's own beside ours.
  cv::setNumThreads(1);

  std::vector<std::string> pictures;
  for (const auto& entry :
       std::filesystem::directory_iterator(root + "/JPEGImages")) {
    const std::string name = entry.path().filename().string();
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".jpg") != 0) {
      continue;
    }
    const std::string base = name.substr(0, name.size() - 4);
    if (annotated_only && !exists(root + "/Annotations/" + (base + ".xml"))) {
      continue;
    }
    std::string picture = root;
    picture += "/JPEGImages/";
    picture += name;
    pictures.push_back(std::move(picture));
  }

  std::atomic<size_t> next{0};
  std::atomic<size_t> bytes{0};
  auto work = [&] {
    std::vector<unsigned char> jpeg;
    for (size_t i; (i = next.fetch_add(1)) < pictures.size();) {
      const cv::Mat im = cv::imread(pictures[i]);
      if (im.empty() || !cv::imencode(".jpg", im, jpeg)) {
        std::fprintf(stderr, "decode_encode_floor: %s: failed\n",
                     pictures[i].c_str());
        std::exit(1);
      }
      bytes += jpeg.size();
    }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
  std::printf("%zu pictures, %zu bytes encoded\n", pictures.size(),
              bytes.load());
  return 0;
}
