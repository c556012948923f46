#include "picture/encoded_bytes.h"

#include <sys/mman.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace quillbox {
namespace {

// The mapped blocks freed and kept, shared by every thread: a picture's
// bytes are coded on one thread and freed on another.
class KeptBlocks {
 public:
  // A kept block of `bytes`, or nullptr.
  void* take(size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t k = blocks_.size(); k-- > 0;) {
      if (blocks_[k].bytes != bytes) continue;
      void* block = blocks_[k].block;
      blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(k));
      kept_ -= static_cast<int64_t>(bytes);
      return block;
    }
    return nullptr;
  }
  // Whether `block` of `bytes` is kept.
  bool keep(void* block, size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (kept_ + static_cast<int64_t>(bytes) > limit_) return false;
    blocks_.push_back({block, bytes});
    kept_ += static_cast<int64_t>(bytes);
    return true;
  }
  // Sets the limit, unmapping what is kept; returns the one before.
  int64_t reset(int64_t limit) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Block& b : blocks_) ::munmap(b.block, b.bytes);
    blocks_.clear();
    kept_ = 0;
    const int64_t previous = limit_;
    limit_ = limit;
    return previous;
  }

 private:
  struct Block {
    void* block;
    size_t bytes;
  };
  std::mutex mutex_;
  std::vector<Block> blocks_;
  int64_t kept_ = 0;
  int64_t limit_ = 0;
};

KeptBlocks& kept_blocks() {
  static KeptBlocks* const blocks = new KeptBlocks;  // outlives every thread
  return *blocks;
}

}  // namespace

void* allocate_bytes(size_t bytes) {
  if (bytes < kMappedBytesAtLeast) {
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (!block) throw std::bad_alloc();
    return block;
  }
  if (void* kept = kept_blocks().take(bytes)) return kept;
  void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  return block;
}

void free_bytes(void* block, size_t bytes) {
  if (!block) return;
  if (bytes < kMappedBytesAtLeast) {
    std::free(block);
    return;
  }
  if (!kept_blocks().keep(block, bytes)) ::munmap(block, bytes);
}

KeptEncodedBytes::KeptEncodedBytes(int64_t bytes)
    : previous_(kept_blocks().reset(bytes)) {}

KeptEncodedBytes::~KeptEncodedBytes() { kept_blocks().reset(previous_); }

}  // namespace quillbox
