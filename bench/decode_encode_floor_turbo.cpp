// The libjpeg-turbo floor for a marking run: what decode_encode_floor does
// with the image library, done by libjpeg-turbo directly with the settings
// that give the same pixels and bytes: decoding from the file's stdio
// source into BGR rows (JCS_EXT_BGR, everything else at its defaults),
// encoding from BGR rows with jpeg_set_defaults and jpeg_set_quality(95,
// TRUE). Each thread reuses its pixel and output buffers. Nothing is
// drawn or written; the encoded bytes are dropped.
//
//   decode_encode_floor_turbo [--annotated-only] DATASET THREADS
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

namespace {

bool exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

[[noreturn]] void usage_error() {
  std::fprintf(stderr,
               "usage: decode_encode_floor_turbo [--annotated-only] DATASET "
               "THREADS\n");
  std::exit(2);
}

[[noreturn]] void fail(const std::string& path) {
  std::fprintf(stderr, "decode_encode_floor_turbo: %s: failed\n", path.c_str());
  std::exit(1);
}

// One thread's buffers.
struct Work {
  std::vector<unsigned char> pixels;
  unsigned char* out = nullptr;
  unsigned long out_capacity = 0;
};

// Decodes `path` into work.pixels and encodes it again; the size of the
// JPEG. libjpeg's default error handler ends the program on an error.
size_t decode_encode(const std::string& path, Work& work) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) fail(path);
  jpeg_error_mgr jerr;
  jpeg_decompress_struct in;
  in.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&in);
  jpeg_stdio_src(&in, file);
  jpeg_read_header(&in, TRUE);
  in.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&in);
  const size_t step = size_t{in.output_width} * 3;
  work.pixels.resize(step * in.output_height);
  while (in.output_scanline < in.output_height) {
    JSAMPROW row = work.pixels.data() + in.output_scanline * step;
    jpeg_read_scanlines(&in, &row, 1);
  }
  const JDIMENSION width = in.output_width, height = in.output_height;
  jpeg_finish_decompress(&in);
  jpeg_destroy_decompress(&in);
  std::fclose(file);

  jpeg_compress_struct out;
  out.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&out);
  unsigned char* buffer = work.out;
  unsigned long size = work.out_capacity;
  jpeg_mem_dest(&out, &buffer, &size);
  out.image_width = width;
  out.image_height = height;
  out.input_components = 3;
  out.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&out);
  jpeg_set_quality(&out, 95, TRUE);
  jpeg_start_compress(&out, TRUE);
  while (out.next_scanline < out.image_height) {
    JSAMPROW row = work.pixels.data() + out.next_scanline * step;
    jpeg_write_scanlines(&out, &row, 1);
  }
  jpeg_finish_compress(&out);
  jpeg_destroy_compress(&out);
  if (buffer != work.out) {  // grown by libjpeg: keep the larger one
    std::free(work.out);
    work.out = buffer;
    work.out_capacity = size;
  }
  return size;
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

  std::vector<std::string> pictures;
  for (const auto& entry :
       std::filesystem::directory_iterator(root + "/JPEGImages")) {
    const std::string name = entry.path().filename().string();
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".jpg") != 0) {
      continue;
    }
    const std::string base = name.substr(0, name.size() - 4);
    std::string annotation = root;
    annotation += "/Annotations/";
    annotation += base;
    annotation += ".xml";
    if (annotated_only && !exists(annotation)) continue;
    std::string picture = root;
    picture += "/JPEGImages/";
    picture += name;
    pictures.push_back(std::move(picture));
  }

  std::atomic<size_t> next{0};
  std::atomic<size_t> bytes{0};
  auto work = [&] {
    Work buffers;
    buffers.out_capacity = 1 << 20;
    buffers.out =
        static_cast<unsigned char*>(std::malloc(buffers.out_capacity));
    for (size_t i; (i = next.fetch_add(1)) < pictures.size();) {
      bytes += decode_encode(pictures[i], buffers);
    }
    std::free(buffers.out);
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
  std::printf("%zu pictures, %zu bytes encoded\n", pictures.size(),
              bytes.load());
  return 0;
}
