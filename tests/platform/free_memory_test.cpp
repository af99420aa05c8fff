// The memory free now, against what the system call reports for the same machine.
#include "platform/free_memory.h"

#include <gtest/gtest.h>
#include <sys/sysinfo.h>

namespace platform {
namespace {

TEST(FreeMemory, FiguresLieWithinWhatTheSystemCallReports) {
  FreeMemory memory;
  ASSERT_TRUE(free_memory(memory));
  struct sysinfo info {};
  ASSERT_EQ(sysinfo(&info), 0);
  EXPECT_GT(memory.available, 0u);
  EXPECT_LE(memory.available, std::uint64_t{info.totalram} * info.mem_unit);
  EXPECT_LE(memory.swap, std::uint64_t{info.totalswap} * info.mem_unit);
}

}  // namespace
}  // namespace platform
