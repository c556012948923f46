#include "picture/jpeg_turbo.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// The downsampler's interface, to see the planes it hands to the coder.
#include <jpegint.h>
// clang-format on

#include "picture/exif_orientation.h"

#ifndef JCS_EXTENSIONS
#error "picture/jpeg_turbo.cpp needs libjpeg-turbo (JCS_EXT_BGR)"
#endif

namespace quillbox {
namespace {

constexpr int kApp1 = JPEG_APP0 + 1;

// The largest picture imread decodes by default; beyond it, it raises
// instead. The environment can move these limits (OPENCV_IO_MAX_IMAGE_*),
// and then imread alone decides.
constexpr long long kMaxSide = 1 << 20;
constexpr long long kMaxPixels = 1 << 30;

bool default_size_limits() {
  static const bool unset = !std::getenv("OPENCV_IO_MAX_IMAGE_WIDTH") &&
                            !std::getenv("OPENCV_IO_MAX_IMAGE_HEIGHT") &&
                            !std::getenv("OPENCV_IO_MAX_IMAGE_PIXELS");
  return unset;
}

// libjpeg's error manager as the image library sets it up: its own
// messages and warnings policy (the first warning is shown), errors end
// the decoding without a message. What libjpeg would print is kept
// instead, to be printed only if the picture is used.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  // At most a few lines come out of one picture (the first warning and
  // level-0 traces); more than fit here means something unusual.
  char messages[4 * JMSG_LENGTH_MAX];
  size_t length;
  bool overflowed;
};

ErrorManager& error_manager(j_common_ptr cinfo) {
  return *reinterpret_cast<ErrorManager*>(cinfo->err);
}

[[noreturn]] void end_on_error(j_common_ptr cinfo) {
  std::longjmp(error_manager(cinfo).jump, 1);
}

void keep_message(j_common_ptr cinfo) {
  ErrorManager& err = error_manager(cinfo);
  char line[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, line);
  const size_t size = std::strlen(line);
  if (err.length + size + 1 > sizeof err.messages) {
    err.overflowed = true;
    return;
  }
  std::memcpy(err.messages + err.length, line, size);
  err.length += size;
  err.messages[err.length++] = '\n';
}

void install_error_manager(ErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = end_on_error;
  err.pub.output_message = keep_message;
  err.length = 0;
  err.overflowed = false;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// One decoding. The functions that may longjmp out of libjpeg hold no
// object with a destructor; everything lives here instead.
struct Decoding {
  Decoding() { std::memset(&cinfo, 0, sizeof cinfo); }
  ~Decoding() { jpeg_destroy_decompress(&cinfo); }
  Decoding(const Decoding&) = delete;
  Decoding& operator=(const Decoding&) = delete;

  jpeg_decompress_struct cinfo;
  ErrorManager err;
  std::FILE* file = nullptr;
  // APP1 segments seen once every row is decoded.
  int app1_segments_decoded = 0;
};

constexpr size_t kHugePage = size_t{2} << 20;  // the kernel's large page

// Memory for decoded pictures mapped for each and unmapped when freed,
// never through the C library's heap: a thread's heap keeps the top of
// what it freed for its next allocations, and a picture freed there would
// raise the size below which the library keeps memory at all, where no
// budget sees it.
class MappedAllocator : public cv::MatAllocator {
 public:
  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0,
                         size_t* step, cv::AccessFlag /*flags*/,
                         cv::UMatUsageFlags /*usage*/) const override {
    size_t total = CV_ELEM_SIZE(type);
    for (int i = dims - 1; i >= 0; --i) {
      if (step) step[i] = total;
      total *= static_cast<size_t>(sizes[i]);
    }
    CV_Assert(data0 == nullptr);
    void* data =
        ::mmap(nullptr, std::max<size_t>(total, 1), PROT_READ | PROT_WRITE,
               MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) {
      CV_Error(cv::Error::StsNoMem, "cannot map memory for a picture");
    }
    // In pages of 2 MiB where the kernel has them: a 12-megapixel picture
    // then takes 18 faults rather than 9,000, which at many threads were
    // a tenth of the run's time.
    if (total >= kHugePage) ::madvise(data, total, MADV_HUGEPAGE);
    auto* u = new cv::UMatData(this);
    u->data = u->origdata = static_cast<uchar*>(data);
    u->size = total;
    return u;
  }
  bool allocate(cv::UMatData* u, cv::AccessFlag /*flags*/,
                cv::UMatUsageFlags /*usage*/) const override {
    return u != nullptr;
  }
  void deallocate(cv::UMatData* u) const override {
    if (!u) return;
    ::munmap(u->origdata, std::max<size_t>(u->size, 1));
    delete u;
  }
};

cv::MatAllocator* mapped_allocator() {
  static MappedAllocator allocator;
  return &allocator;
}

// The calling thread's block for decoded pictures (see DecodeBufferScope).
struct DecodeBuffer {
  cv::Mat block;  // 1 x N bytes, continuous
  int64_t limit = 0;
};
thread_local DecodeBuffer decode_buffer;

// A picture of `rows` x `cols` three-channel pixels, in the thread's block
// when it may be: the picture shares the block's reference count, so the
// block is reused only once every picture in it is gone.
cv::Mat decoded_picture(int rows, int cols) {
  DecodeBuffer& buffer = decode_buffer;
  const int64_t bytes = int64_t{rows} * cols * 3;
  if (bytes > buffer.limit || bytes > std::numeric_limits<int>::max()) {
    buffer.block.release();
    cv::Mat im;
    im.allocator = mapped_allocator();
    im.create(rows, cols, CV_8UC3);
    return im;
  }
  const bool unused = !buffer.block.empty() && buffer.block.u->refcount == 1;
  if (!unused || static_cast<int64_t>(buffer.block.total()) < bytes) {
    // Given back before a larger one is taken.
    buffer.block.release();
    buffer.block.allocator = mapped_allocator();
    buffer.block.create(1, static_cast<int>(bytes), CV_8UC1);
  }
  return buffer.block.colRange(0, static_cast<int>(bytes)).reshape(3, rows);
}

int app1_count(const jpeg_decompress_struct& cinfo) {
  int count = 0;
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
    count += m->marker == kApp1;
  }
  return count;
}

// jpeg_read_header on the file's stdio source, with the APP1 segments
// kept, as the image library's decoder reads it. False when libjpeg fails.
bool read_header(Decoding& d) {
  d.cinfo.err = &d.err.pub;
  install_error_manager(d.err);
  if (setjmp(d.err.jump) != 0) return false;
  jpeg_create_decompress(&d.cinfo);
  jpeg_stdio_src(&d.cinfo, d.file);
  jpeg_save_markers(&d.cinfo, kApp1, 0xffff);
  jpeg_read_header(&d.cinfo, TRUE);
  d.cinfo.scale_num = 1;
  d.cinfo.scale_denom = 1;
  jpeg_calc_output_dimensions(&d.cinfo);
  return true;
}

// Decodes every row into `rows` (output_height rows of `step` bytes), one
// jpeg_read_scanlines call per row as the image library makes them, then
// finishes the decompression. False when libjpeg fails.
bool read_rows(Decoding& d, unsigned char* rows, size_t step) {
  if (setjmp(d.err.jump) != 0) return false;
  d.cinfo.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&d.cinfo);
  if (d.cinfo.output_components != 3) return false;
  for (JDIMENSION y = 0; y < d.cinfo.output_height; ++y) {
    JSAMPROW row = rows + y * step;
    jpeg_read_scanlines(&d.cinfo, &row, 1);
  }
  // Finishing frees the saved segments.
  d.app1_segments_decoded = app1_count(d.cinfo);
  jpeg_finish_decompress(&d.cinfo);
  return true;
}

bool plain_colour(const jpeg_decompress_struct& cinfo) {
  if (cinfo.data_precision != 8) return false;
  if (cinfo.num_components == 1) return cinfo.jpeg_color_space == JCS_GRAYSCALE;
  return cinfo.num_components == 3 && (cinfo.jpeg_color_space == JCS_YCbCr ||
                                       cinfo.jpeg_color_space == JCS_RGB);
}

// The image library gives a Huffman-coded picture without any table the
// standard tables of its own, as Motion-JPEG frames omit them.
bool lacks_huffman_tables(const jpeg_decompress_struct& cinfo) {
  return !cinfo.arith_code && cinfo.ac_huff_tbl_ptrs[0] == nullptr &&
         cinfo.ac_huff_tbl_ptrs[1] == nullptr &&
         cinfo.dc_huff_tbl_ptrs[0] == nullptr &&
         cinfo.dc_huff_tbl_ptrs[1] == nullptr;
}

// The orientation imread applies, from the first APP1 segment read with
// the header; nullopt when uncertain.
std::optional<int> orientation_of(const jpeg_decompress_struct& cinfo) {
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
    if (m->marker != kApp1) continue;
    // A picture with another "Exif" segment could be read either way.
    for (jpeg_saved_marker_ptr n = m->next; n; n = n->next) {
      if (n->marker == kApp1 && n->data_length >= 4 &&
          std::memcmp(n->data, "Exif", 4) == 0) {
        return std::nullopt;
      }
    }
    return exif_orientation({m->data, m->data_length});
  }
  return 1;
}

// The encoder's output, a buffer of the encoding's own that the caller
// takes when it is done: nothing outlives the picture it was coded for.
struct Destination {
  jpeg_destination_mgr pub;
  EncodedBytes buffer;
  size_t initial_size;
};

void start_output(j_compress_ptr cinfo) {
  auto& dest = *reinterpret_cast<Destination*>(cinfo->dest);
  dest.buffer.resize(dest.initial_size);
  dest.pub.next_output_byte = dest.buffer.data();
  dest.pub.free_in_buffer = dest.buffer.size();
}

boolean grow_output(j_compress_ptr cinfo) {
  auto& dest = *reinterpret_cast<Destination*>(cinfo->dest);
  const size_t used = dest.buffer.size();
  try {
    dest.buffer.resize(used * 2);
  } catch (const std::bad_alloc&) {
    cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
    (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
  }
  dest.pub.next_output_byte = dest.buffer.data() + used;
  dest.pub.free_in_buffer = dest.buffer.size() - used;
  return TRUE;
}

void end_output(j_compress_ptr cinfo) {
  auto& dest = *reinterpret_cast<Destination*>(cinfo->dest);
  dest.buffer.resize(dest.buffer.size() - dest.pub.free_in_buffer);
}

// Room for a quarter of the raw picture at first: a photograph at the
// default quality takes well under that, so the buffer is seldom grown,
// and this is what picture_cost_bytes() counts for it.
size_t initial_output_size(cv::Size size, int channels) {
  constexpr size_t kLeast = size_t{1} << 16;
  const size_t raw =
      static_cast<size_t>(size.area()) * static_cast<size_t>(channels);
  return std::max(kLeast, raw / 4);
}

// An encoding into a buffer of its own, which take_bytes() hands over.
struct Encoding {
  explicit Encoding(size_t initial_size) {
    std::memset(&cinfo, 0, sizeof cinfo);
    dest.initial_size = initial_size;
  }
  ~Encoding() { jpeg_destroy_compress(&cinfo); }
  Encoding(const Encoding&) = delete;
  Encoding& operator=(const Encoding&) = delete;

  // The bytes coded, once libjpeg has finished.
  EncodedBytes take_bytes() { return std::move(dest.buffer); }
  // A copy of them, for a small picture.
  std::vector<unsigned char> copy_bytes() const {
    return {dest.buffer.begin(), dest.buffer.end()};
  }

  jpeg_compress_struct cinfo;
  ErrorManager err;
  Destination dest;
};

// A picture the encoders here take: 8-bit, one or three channels.
bool encodable(const cv::Mat& im) {
  return !im.empty() && im.dims == 2 && im.depth() == CV_8U &&
         (im.channels() == 1 || im.channels() == 3);
}

// Starts `e` coding a picture of `size` given as `space` in `components`,
// at libjpeg's defaults but for `quality`, no restart markers and, when
// `fast`, its fast integer DCT; `raw` takes the planes (raw_data_in).
// REQUIRES: the caller has set e's error manager and its jump point.
void start_compress(Encoding& e, cv::Size size, J_COLOR_SPACE space,
                    int components, int quality, bool fast, bool raw = false) {
  jpeg_create_compress(&e.cinfo);
  e.dest.pub.init_destination = start_output;
  e.dest.pub.empty_output_buffer = grow_output;
  e.dest.pub.term_destination = end_output;
  e.cinfo.dest = &e.dest.pub;
  e.cinfo.image_width = static_cast<JDIMENSION>(size.width);
  e.cinfo.image_height = static_cast<JDIMENSION>(size.height);
  e.cinfo.input_components = components;
  e.cinfo.in_color_space = space;
  jpeg_set_defaults(&e.cinfo);
  e.cinfo.restart_interval = 0;
  jpeg_set_quality(&e.cinfo, quality, TRUE);
  if (fast) e.cinfo.dct_method = JDCT_IFAST;
  e.cinfo.raw_data_in = raw ? TRUE : FALSE;
  jpeg_start_compress(&e.cinfo, TRUE);
}

// One plane shrunk as its rows come: each row is added into the column
// sums of the current row of blocks (one pass over the row, which the
// compiler vectorizes), and once the block's last row is in, the column
// sums are added across each block and handed on as averages, so the
// per-block work is done once per block row, not per row.
class PlaneShrinker {
 public:
  PlaneShrinker() = default;
  // A plane of `size` into `out`, by `factor`.
  PlaneShrinker(cv::Size size, int factor, cv::Mat* out)
      : x_factor_(std::min(factor, size.width)),
        y_factor_(std::min(factor, size.height)),
        out_(out) {
    out->create(size.height / y_factor_, size.width / x_factor_, CV_8UC1);
    const size_t columns =
        static_cast<size_t>(out->cols) * static_cast<size_t>(x_factor_);
    // 16-bit sums hold up to 257 rows of samples, and take half the work.
    if (y_factor_ <= 257) {
      narrow_sums_.assign(columns, 0);
    } else {
      wide_sums_.assign(columns, 0);
    }
    scale_ = 1.f / static_cast<float>(x_factor_ * y_factor_);
  }

  // The plane's next row; rows past the last whole block are left out.
  void add_row(const unsigned char* row) {
    if (narrow_sums_.empty()) {
      add_row(row, wide_sums_);
    } else {
      add_row(row, narrow_sums_);
    }
  }

  int rows_in() const { return rows_in_; }

 private:
  template <typename Sum>
  void add_row(const unsigned char* row, std::vector<Sum>& column_sums) {
    const int out_row = rows_in_ / y_factor_;
    ++rows_in_;
    if (out_row >= out_->rows) return;
    Sum* sums = column_sums.data();
    const size_t columns = column_sums.size();
    for (size_t i = 0; i < columns; ++i) {
      sums[i] = static_cast<Sum>(sums[i] + row[i]);
    }
    if (rows_in_ % y_factor_ != 0) return;
    unsigned char* out = out_->ptr(out_row);
    // Kept in locals: the stores through `out` could otherwise change them.
    const int cols = out_->cols;
    const int x_factor = x_factor_;
    if (x_factor == 2 && y_factor_ == 2) {
      // cv::resize's INTER_AREA by 2 x 2: in integers, halves rounded up.
      for (int x = 0; x < cols; ++x) {
        out[x] = static_cast<unsigned char>(
            (sums[2 * x] + sums[2 * x + 1] + 2) >> 2);
      }
    } else if (const unsigned char* averages = averages_table()) {
      if (x_factor == 3) {
        for (int x = 0; x < cols; ++x) {
          out[x] = averages[sums[3 * x] + sums[3 * x + 1] + sums[3 * x + 2]];
        }
      } else {
        for (int x = 0; x < cols; ++x) {
          out[x] = averages[block_sum(sums + x * x_factor, x_factor)];
        }
      }
    } else {
      for (int x = 0; x < cols; ++x) {
        out[x] = average(block_sum(sums + x * x_factor, x_factor));
      }
    }
    std::fill(column_sums.begin(), column_sums.end(), 0);
  }

  template <typename Sum>
  static uint32_t block_sum(const Sum* sums, int count) {
    uint32_t sum = 0;
    for (int k = 0; k < count; ++k) sum += sums[k];
    return sum;
  }

  // cv::resize's INTER_AREA by any factor but 2 x 2: by a float scale,
  // rounded to nearest even.
  unsigned char average(uint32_t sum) const {
    return cv::saturate_cast<unsigned char>(static_cast<float>(sum) * scale_);
  }

  // average() of every sum a block can have, made once per thread for a
  // block size (a run's pictures mostly share one); null for blocks too
  // large for a small table.
  const unsigned char* averages_table() const {
    constexpr int kLargestTable = 1 << 16;
    const int samples = x_factor_ * y_factor_;
    if (samples > kLargestTable / 255) return nullptr;
    thread_local int table_samples = 0;
    thread_local std::vector<unsigned char> table;
    if (table_samples != samples) {
      table.resize(static_cast<size_t>(samples) * 255 + 1);
      for (size_t sum = 0; sum < table.size(); ++sum) {
        table[sum] = average(static_cast<uint32_t>(sum));
      }
      table_samples = samples;
    }
    return table.data();
  }

  int x_factor_ = 1;
  int y_factor_ = 1;
  cv::Mat* out_ = nullptr;
  // Per column of the whole blocks, the sum of the current block row's
  // samples so far: one of the two, by the block's height.
  std::vector<uint16_t> narrow_sums_;
  std::vector<uint32_t> wide_sums_;
  float scale_ = 1.f;
  int rows_in_ = 0;
};

struct PlaneCapture {
  void (*downsample)(j_compress_ptr, JSAMPIMAGE, JDIMENSION, JSAMPIMAGE,
                     JDIMENSION);
  PlaneShrinker shrinkers[3];
  int rows[3] = {0, 0, 0};  // of each whole plane
};

// Hands the planes that libjpeg's downsampler gives the coder, row group
// by row group, to the shrinkers: it stands in for the downsampler's
// method and calls the one it replaced first, so the coding is untouched.
void capture_downsample(j_compress_ptr cinfo, JSAMPIMAGE input_buf,
                        JDIMENSION in_row_index, JSAMPIMAGE output_buf,
                        JDIMENSION out_row_group_index) {
  auto& capture = *static_cast<PlaneCapture*>(cinfo->client_data);
  capture.downsample(cinfo, input_buf, in_row_index, output_buf,
                     out_row_group_index);
  for (int c = 0; c < 3; ++c) {
    PlaneShrinker& shrinker = capture.shrinkers[c];
    const int rows = cinfo->comp_info[c].v_samp_factor;
    const JDIMENSION first =
        out_row_group_index * static_cast<JDIMENSION>(rows);
    // The last row group can hold a copy of the last row, made to fill it.
    for (int r = 0; r < rows && shrinker.rows_in() < capture.rows[c]; ++r) {
      shrinker.add_row(output_buf[c][first + static_cast<JDIMENSION>(r)]);
    }
  }
}

// The image library's JPEG encoding at its defaults: jpeg_set_defaults,
// restart interval 0, jpeg_set_quality(95, baseline), neither progressive
// nor optimized, from rows given in BGR; or the same at `quality` with the
// fast integer DCT when `fast`. `planes`, when given for a picture of three
// channels, receives the planes coded, shrunk by `planes_factor`. False
// when libjpeg fails.
bool compress(Encoding& e, const cv::Mat& im, int quality = 95,
              bool fast = false, YccPlanes* planes = nullptr,
              int planes_factor = 1) {
  e.cinfo.err = &e.err.pub;
  install_error_manager(e.err);
  if (setjmp(e.err.jump) != 0) return false;
  const bool colour = im.channels() == 3;
  start_compress(e, im.size(), colour ? JCS_EXT_BGR : JCS_GRAYSCALE,
                 colour ? 3 : 1, quality, fast);
  PlaneCapture capture{};
  if (planes && colour) {
    // Sizes as the coder has them: Y whole, Cb and Cr at half, rounded up.
    const int factor = std::max(1, planes_factor);
    const cv::Size chroma(
        static_cast<int>(e.cinfo.comp_info[1].downsampled_width),
        static_cast<int>(e.cinfo.comp_info[1].downsampled_height));
    capture.shrinkers[0] = PlaneShrinker(im.size(), factor, &planes->y);
    capture.shrinkers[1] = PlaneShrinker(chroma, factor, &planes->cb);
    capture.shrinkers[2] = PlaneShrinker(chroma, factor, &planes->cr);
    capture.rows[0] = im.rows;
    capture.rows[1] = capture.rows[2] = chroma.height;
    capture.downsample = e.cinfo.downsample->downsample;
    e.cinfo.client_data = &capture;
    e.cinfo.downsample->downsample = capture_downsample;
  }
  while (e.cinfo.next_scanline < e.cinfo.image_height) {
    constexpr JDIMENSION kRowsAtOnce = 16;
    JSAMPROW rows[kRowsAtOnce];
    const JDIMENSION first = e.cinfo.next_scanline;
    JDIMENSION count = 0;
    while (count < kRowsAtOnce && first + count < e.cinfo.image_height) {
      rows[count] =
          const_cast<JSAMPROW>(im.ptr(static_cast<int>(first + count)));
      ++count;
    }
    jpeg_write_scanlines(&e.cinfo, rows, count);
  }
  jpeg_finish_compress(&e.cinfo);
  return true;
}

}  // namespace

std::optional<TurboPicture> decode_jpeg_turbo(const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::nullopt;
  return decode_jpeg_turbo(file.get());
}

std::optional<TurboPicture> decode_jpeg_turbo(std::FILE* file) {
  // The signature by which imread picks its JPEG decoder.
  std::rewind(file);
  unsigned char signature[3];
  if (std::fread(signature, 1, 3, file) != 3 || signature[0] != 0xFF ||
      signature[1] != 0xD8 || signature[2] != 0xFF) {
    return std::nullopt;
  }
  std::rewind(file);

  Decoding d;
  d.file = file;
  if (!read_header(d)) return std::nullopt;
  const long long width = d.cinfo.output_width;
  const long long height = d.cinfo.output_height;
  if (!default_size_limits() || !plain_colour(d.cinfo) ||
      lacks_huffman_tables(d.cinfo) || width <= 0 || height <= 0 ||
      width > kMaxSide || height > kMaxSide || width * height > kMaxPixels) {
    return std::nullopt;
  }
  const std::optional<int> orientation = orientation_of(d.cinfo);
  if (!orientation) return std::nullopt;
  const int app1_segments = app1_count(d.cinfo);

  TurboPicture picture;
  picture.im =
      decoded_picture(static_cast<int>(height), static_cast<int>(width));
  if (!read_rows(d, picture.im.data, picture.im.step)) return std::nullopt;
  // APP1 segments between the scans of a progressive picture are read
  // during decoding; versions of the library differ in whether they see
  // them.
  if (d.err.overflowed || d.app1_segments_decoded != app1_segments) {
    return std::nullopt;
  }
  apply_exif_orientation(*orientation, picture.im);
  picture.warnings.assign(d.err.messages, d.err.length);
  return picture;
}

DecodeBufferScope::DecodeBufferScope(int64_t bytes)
    : previous_(decode_buffer.limit) {
  decode_buffer.limit = bytes;
}

DecodeBufferScope::~DecodeBufferScope() {
  decode_buffer.limit = previous_;
  decode_buffer.block.release();
}

int preview_factor(cv::Size size) {
  const int long_side = std::max(size.width, size.height);
  return std::max(1, static_cast<int>(std::lround(
                         static_cast<double>(long_side) / kPreviewSide)));
}

std::optional<EncodedBytes> encode_jpeg_turbo(const cv::Mat& im,
                                              YccPlanes* planes,
                                              int planes_factor) {
  if (!encodable(im)) return std::nullopt;
  Encoding e(initial_output_size(im.size(), im.channels()));
  if (!compress(e, im, 95, false, planes, planes_factor) ||
      e.err.pub.num_warnings != 0) {
    if (planes) *planes = YccPlanes{};
    return std::nullopt;
  }
  return e.take_bytes();
}

std::vector<unsigned char> encode_preview_jpeg(const cv::Mat& im, int quality) {
  if (!encodable(im)) return {};
  Encoding e(initial_output_size(im.size(), im.channels()));
  if (!compress(e, im, quality, /*fast=*/true)) return {};
  return e.copy_bytes();
}

std::vector<unsigned char> encode_ycc_jpeg(const YccPlanes& planes,
                                           int quality) {
  const int width = planes.y.cols;
  const int height = planes.y.rows;
  const int chroma_width = (width + 1) / 2;
  const int chroma_height = (height + 1) / 2;
  if (planes.y.empty() || planes.y.type() != CV_8UC1 ||
      planes.cb.type() != CV_8UC1 || planes.cr.type() != CV_8UC1 ||
      planes.cb.size() != cv::Size(chroma_width, chroma_height) ||
      planes.cr.size() != planes.cb.size()) {
    return {};
  }
  // Raw data is handed over in whole blocks: the planes are widened to
  // them with copies of their last column, and rows below the last are
  // the last row again.
  const auto widened = [](const cv::Mat& plane) {
    const int blocks_width = (plane.cols + DCTSIZE - 1) / DCTSIZE * DCTSIZE;
    cv::Mat wide;
    cv::copyMakeBorder(plane, wide, 0, 0, 0, blocks_width - plane.cols,
                       cv::BORDER_REPLICATE);
    return wide;
  };
  const cv::Mat wide[3] = {widened(planes.y), widened(planes.cb),
                           widened(planes.cr)};

  // A small copy codes into little: room for its samples at first, not the
  // least a picture gets, which would be mostly zeroed for nothing.
  Encoding e(
      std::max<size_t>(4096, static_cast<size_t>(planes.y.total()) * 3 / 2));
  e.cinfo.err = &e.err.pub;
  install_error_manager(e.err);
  if (setjmp(e.err.jump) != 0) return {};
  // The defaults sample Y at 2x2, Cb and Cr at 1x1: 4:2:0.
  start_compress(e, planes.y.size(), JCS_YCbCr, 3, quality, /*fast=*/true,
                 /*raw=*/true);
  constexpr int kRows = 2 * DCTSIZE;  // one row of MCUs
  JSAMPROW y_rows[kRows], cb_rows[kRows / 2], cr_rows[kRows / 2];
  JSAMPARRAY rows[3] = {y_rows, cb_rows, cr_rows};
  while (e.cinfo.next_scanline < e.cinfo.image_height) {
    const int first = static_cast<int>(e.cinfo.next_scanline);
    for (int r = 0; r < kRows; ++r) {
      y_rows[r] =
          const_cast<JSAMPROW>(wide[0].ptr(std::min(first + r, height - 1)));
    }
    for (int r = 0; r < kRows / 2; ++r) {
      const int row = std::min(first / 2 + r, chroma_height - 1);
      cb_rows[r] = const_cast<JSAMPROW>(wide[1].ptr(row));
      cr_rows[r] = const_cast<JSAMPROW>(wide[2].ptr(row));
    }
    jpeg_write_raw_data(&e.cinfo, rows, kRows);
  }
  jpeg_finish_compress(&e.cinfo);
  return e.copy_bytes();
}

}  // namespace quillbox
