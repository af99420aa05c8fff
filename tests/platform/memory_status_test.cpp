// The machine's memory against what the kernel reports through /proc/meminfo and sysinfo.
#include "platform/memory_status.h"

#include <gtest/gtest.h>
#include <sys/sysinfo.h>

#include <fstream>
#include <string>

namespace platform {
namespace {

TEST(MemoryStatus, PhysicalMemoryIsTheKernelsTotal) {
  std::ifstream meminfo("/proc/meminfo");
  std::uint64_t kb = 0;
  for (std::string word; meminfo >> word;)
    if (word == "MemTotal:") {
      meminfo >> kb;
      break;
    }
  ASSERT_GT(kb, 0u) << "no MemTotal in /proc/meminfo";
  EXPECT_EQ(physical_memory_bytes(), kb * 1024);
}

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
