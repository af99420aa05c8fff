// The machine's memory against what the kernel reports in /proc/meminfo.
#include "platform/memory_status.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace platform
