#include "picture/decode_picture.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "base/error.h"
#include "picture/jpeg_turbo.h"

namespace quillbox {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// libjpeg-turbo's decoding of the open file, on a stream of its own over
// a duplicate of the descriptor.
std::optional<TurboPicture> decode_turbo(int fd) {
  const int own = ::dup(fd);
  if (own < 0) return std::nullopt;
  std::unique_ptr<std::FILE, FileCloser> file(::fdopen(own, "rb"));
  if (!file) {
    ::close(own);
    return std::nullopt;
  }
  return decode_jpeg_turbo(file.get());
}

// The first `size` bytes of the file open as `fd` (fewer when it has
// shrunk since); nullopt when reading fails.
std::optional<std::vector<unsigned char>> read_bytes(int fd, int64_t size) {
  std::vector<unsigned char> bytes(static_cast<size_t>(size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done,
                                static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

// Whether `im` is the picture `info` declares, turned or not.
bool declared_size(const cv::Mat& im, const PictureInfo& info) {
  const int64_t cols = im.cols, rows = im.rows;
  return (cols == info.width && rows == info.height) ||
         (cols == info.height && rows == info.width);
}

}  // namespace

cv::Mat decode_picture(const OpenedPicture& file, const std::string& path,
                       std::string* warnings) {
  if (!file.check.info || file.file.get() < 0) return cv::Mat();
  const PictureInfo& info = *file.check.info;
  // libjpeg-turbo decodes a JPEG directly when it can give exactly
  // imread's picture, and leaves it to the library otherwise.
  if (info.format == PictureFormat::kJpeg) {
    if (std::optional<TurboPicture> fast = decode_turbo(file.file.get())) {
      if (!declared_size(fast->im, info)) return cv::Mat();
      if (warnings) {
        *warnings += fast->warnings;
      } else {
        std::fputs(fast->warnings.c_str(), stderr);
      }
      return std::move(fast->im);
    }
  }
  // The library decodes the bytes checked, and only while they still
  // begin as a picture of the format checked: it would take any format.
  const std::optional<std::vector<unsigned char>> bytes =
      read_bytes(file.file.get(), info.file_bytes);
  if (!bytes) return cv::Mat();
  const std::string_view head(reinterpret_cast<const char*>(bytes->data()),
                              std::min<size_t>(bytes->size(), kSniffBytes));
  if (sniff_format(head) != info.format) return cv::Mat();
  cv::Mat im;
  try {
    im = cv::imdecode(*bytes, cv::IMREAD_COLOR);
  } catch (const cv::Exception& e) {
    // The run names the picture and its size for a want of memory.
    if (e.code == cv::Error::StsNoMem) throw std::bad_alloc();
    throw ImageLibraryError(path, e.what());
  }
  if (!im.empty() && !declared_size(im, info)) return cv::Mat();
  return im;
}

Picture read_picture(OpenedPicture file, const std::string& path,
                     std::string* warnings) {
  if (!file.check.info) {
    return Picture{cv::Mat(), file.check.refusal, std::move(file.check)};
  }
  Picture picture{decode_picture(file, path, warnings), "",
                  std::move(file.check)};
  if (picture.im.empty()) picture.refusal = "cannot decode the picture";
  return picture;
}

Picture read_picture(const std::string& path) {
  return read_picture(open_picture(path), path);
}

}  // namespace quillbox
