/*
 * Checks through block addresses that a freed mapped block is reused only for a request of exactly
 * its size.
 */
#include "picture/encoded_bytes.h"

#include <cstring>

#include <gtest/gtest.h>

namespace quillbox {
namespace {

constexpr size_t kBlock = 2 * kMappedBytesAtLeast;

TEST(EncodedBytes, FreedBlocksAreKeptForTheSameSizeWithinTheScopesLimit) {
  // At 3 MiB the limit holds one 2 MiB block, not two.
  const KeptEncodedBytes kept(3 * kMappedBytesAtLeast);
  void* first = allocate_bytes(kBlock);
  void* second = allocate_bytes(kBlock);
  std::memset(first, 1, kBlock);
  free_bytes(first, kBlock);
  free_bytes(second, kBlock);  // past the limit: unmapped
  void* other_size = allocate_bytes(kBlock + 4096);
  // The kept block is still mapped, so a new mapping cannot land on its address.
  EXPECT_NE(other_size, first);
  void* again = allocate_bytes(kBlock);
  EXPECT_EQ(again, first);
  free_bytes(again, kBlock);
  free_bytes(other_size, kBlock + 4096);
}

}  // namespace
}  // namespace quillbox
