// The machine's memory figures, against what the system call reports for the same machine.
#include "platform/memory_status.h"

#include <gtest/gtest.h>
#include <sys/sysinfo.h>

namespace platform {
namespace {

TEST(MemoryStatus, FiguresAgreeWithTheSystemCall) {
  MemoryStatus status;
  ASSERT_TRUE(memory_status(status));
  struct sysinfo info {};
  ASSERT_EQ(sysinfo(&info), 0);
  const std::uint64_t total = std::uint64_t{info.totalram} * info.mem_unit;
  const std::uint64_t swap = std::uint64_t{info.totalswap} * info.mem_unit;
  // The same figure, one in kilobytes and one in bytes.
  EXPECT_LE(status.total, total);
  EXPECT_GT(status.total + 1024, total);
  EXPECT_GT(status.available, 0u);
  EXPECT_LE(status.available, status.total);
  EXPECT_LE(status.swapFree, swap);
}

}  // namespace
}  // namespace platform
