// The bytes of an encoded picture, in memory that goes back to the system
// when they are freed.
#ifndef QUILLBOX_PICTURE_ENCODED_BYTES_H_
#define QUILLBOX_PICTURE_ENCODED_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillbox {

// Blocks of at least this many bytes are mapped for themselves.
constexpr size_t kMappedBytesAtLeast = size_t{1} << 20;

// `bytes` of memory: mapped for this block alone when there are at least
// kMappedBytesAtLeast of them, from the C library's heap otherwise.
// Throws std::bad_alloc.
void* allocate_bytes(size_t bytes);
// Gives back a block of allocate_bytes(bytes); a mapped one is unmapped,
// or kept for the next block of its size (see KeptEncodedBytes).
void free_bytes(void* block, size_t bytes);

// While one lives, mapped blocks that are freed are kept, up to `bytes` of
// them in all (counted by their size, the pages taken or not), for the
// next allocate_bytes() of the same size, rather than unmapped and mapped
// again with every page taken afresh: pictures of one size are coded into
// the same few blocks. The blocks kept are unmapped when the scope ends.
// The caller counts `bytes` as held. Scopes nest; the innermost limit
// holds.
class KeptEncodedBytes {
 public:
  explicit KeptEncodedBytes(int64_t bytes);
  ~KeptEncodedBytes();
  KeptEncodedBytes(const KeptEncodedBytes&) = delete;
  KeptEncodedBytes& operator=(const KeptEncodedBytes&) = delete;

 private:
  int64_t previous_;
};

// An allocator by allocate_bytes() that leaves new elements of trivial
// types unset, so that growing a buffer to code into writes nothing: the
// pages of a mapped block are taken only as the encoder reaches them.
//
// A picture's encoded bytes are coded on a deciding thread and freed on the
// committing one. From the heap, a large buffer would stay at the top of
// the deciding thread's heap once freed (a thread's heap gives back its
// top only past a threshold that grows with the blocks freed), where no
// budget sees it: one buffer for every thread.
template <typename T>
class EncodedBytesAllocator {
 public:
  using value_type = T;

  EncodedBytesAllocator() = default;
  template <typename U>
  EncodedBytesAllocator(const EncodedBytesAllocator<U>& /*other*/) noexcept {}

  T* allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(allocate_bytes(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { free_bytes(p, n * sizeof(T)); }

  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <typename U>
  bool operator==(const EncodedBytesAllocator<U>& /*other*/) const noexcept {
    return true;
  }
};

using EncodedBytes =
    std::vector<unsigned char, EncodedBytesAllocator<unsigned char>>;

}  // namespace quillbox

#endif  // QUILLBOX_PICTURE_ENCODED_BYTES_H_
