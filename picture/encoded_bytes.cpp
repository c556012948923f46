#include "picture/encoded_bytes.h"

#include <sys/mman.h>

#include <cstdlib>

namespace quillbox {

void* allocate_bytes(size_t bytes) {
  if (bytes < kMappedBytesAtLeast) {
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (!block) throw std::bad_alloc();
    return block;
  }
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
  ::munmap(block, bytes);
}

}  // namespace quillbox
