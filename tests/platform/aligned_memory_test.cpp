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
