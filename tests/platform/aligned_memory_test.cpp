#include "platform/aligned_memory.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace platform {
namespace {

void* failing_allocator(std::size_t) { return nullptr; }

TEST(AlignedMemory, BlockIsZeroedAndStartsOnACacheLine) {
  for (std::size_t bytes : {std::size_t{1}, std::size_t{100}, std::size_t{1} << 20}) {
    void* raw = nullptr;
    auto* p = static_cast<unsigned char*>(alloc_aligned_zeroed(bytes, &raw));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
    EXPECT_LE(static_cast<unsigned char*>(raw), p);
    EXPECT_LT(p - static_cast<unsigned char*>(raw), 64);
    for (std::size_t i = 0; i < bytes; ++i) ASSERT_EQ(p[i], 0);
    free_aligned(raw);
  }
}

// Tables of 512 KB or more start on a huge page (but for AddressSanitizer, which keeps its own
// guarded heap blocks), stay zeroed and writable to their last byte, and go back when freed.
TEST(AlignedMemory, LargeBlocksStartOnAHugePage) {
  for (int round = 0; round < 2; ++round)
    for (std::size_t bytes : {(std::size_t{768} << 10) + 63, std::size_t{2} << 20, (std::size_t{7936} << 10) + 63,
                              std::size_t{64} << 20}) {
      void* raw = nullptr;
      auto* p = static_cast<unsigned char*>(alloc_aligned_zeroed(bytes, &raw));
      ASSERT_NE(p, nullptr);
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % (std::uintptr_t{1} << 21), 0u);
#endif
      EXPECT_EQ(p[0], 0);
      EXPECT_EQ(p[bytes - 1], 0);
      p[0] = p[bytes - 1] = 1;
      free_aligned(raw);
    }
}

TEST(AlignedMemory, FailureIsReportedNotThrown) {
  const RawAllocator previous = set_raw_allocator(failing_allocator);
  void* raw = reinterpret_cast<void*>(1);
  EXPECT_EQ(alloc_aligned_zeroed(64, &raw), nullptr);
  EXPECT_EQ(raw, nullptr);
  set_raw_allocator(previous);
  EXPECT_EQ(alloc_aligned_zeroed(SIZE_MAX - 10, &raw), nullptr);  // size overflow
}

}  // namespace
}  // namespace platform
