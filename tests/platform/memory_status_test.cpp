// The machine's memory against what the kernel reports through /proc/meminfo and sysinfo,
// and the room a process's control group leaves it, read from made-up system trees.
#include "platform/memory_status.h"

#include <gtest/gtest.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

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
  EXPECT_GT(memory.limitRoom, 0u);
}

constexpr std::uint64_t MB = std::uint64_t{1} << 20, GB = std::uint64_t{1} << 30;

const char* const MEMINFO =
    "MemTotal:       25165824 kB\n"
    "MemFree:         1048576 kB\n"
    "MemAvailable:   16777216 kB\n"
    "SwapTotal:      67108864 kB\n"
    "SwapFree:       67108864 kB\n";

// The mounts of a machine with both kinds of hierarchy: the memory controller's own and the
// unified one.
const char* const MOUNTINFO =
    "23 1 0:21 / /sys rw,nosuid - sysfs sysfs rw\n"
    "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime shared:5 - cgroup cgroup rw,memory\n"
    "33 32 0:30 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
    "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";

// What the figures read from a made-up tree of files: the machine's available memory
// (16 GB; its 64 GB of free swap never count) and the room that the process's groups, and
// the groups above them, leave under their limits, less the page cache they can give back.
TEST(FreeMemory, ControlGroupLimitsBoundTheRoom) {
  using Files = std::vector<std::pair<std::string, std::string>>;
  const std::string v1 = "/sys/fs/cgroup/memory", v2 = "/sys/fs/cgroup/unified";
  const std::string stat1 = "total_cache 0\ntotal_inactive_file ", stat2 = "anon 0\ninactive_file ";
  struct Case {
    const char* what;
    Files files;
    std::uint64_t limitRoom;
  };
  const Case cases[] = {
      {"no control groups", {}, NO_MEMORY_LIMIT},
      {"a unified group without a limit",
       {{"/proc/self/cgroup", "0::/box\n"}, {v2 + "/box/memory.max", "max\n"}, {v2 + "/box/memory.current", "100\n"}},
       NO_MEMORY_LIMIT},
      {"a unified group with a limit",
       {{"/proc/self/cgroup", "0::/box\n"},
        {v2 + "/box/memory.max", "1073741824\n"},
        {v2 + "/box/memory.current", "268435456\n"}},
       768 * MB},
      {"its inactive page cache given back",
       {{"/proc/self/cgroup", "0::/box\n"},
        {v2 + "/box/memory.max", "1073741824\n"},
        {v2 + "/box/memory.current", "1006632960\n"},
        {v2 + "/box/memory.stat", stat2 + "671088640\n"}},
       GB - 320 * MB},
      {"the limit of a group above",
       {{"/proc/self/cgroup", "0::/box/engine\n"},
        {v2 + "/box/memory.max", "536870912\n"},
        {v2 + "/box/memory.current", "402653184\n"},
        {v2 + "/box/engine/memory.max", "max\n"},
        {v2 + "/box/engine/memory.current", "1048576\n"}},
       128 * MB},
      {"the tighter of two limits",
       {{"/proc/self/cgroup", "0::/box/engine\n"},
        {v2 + "/box/memory.max", "536870912\n"},
        {v2 + "/box/memory.current", "0\n"},
        {v2 + "/box/engine/memory.max", "209715200\n"},
        {v2 + "/box/engine/memory.current", "104857600\n"}},
       100 * MB},
      {"usage over the limit",
       {{"/proc/self/cgroup", "0::/box\n"}, {v2 + "/box/memory.max", "1000\n"}, {v2 + "/box/memory.current", "5000\n"}},
       0},
      {"the memory controller's hierarchy",
       {{"/proc/self/cgroup", "5:cpu:/\n4:memory:/box\n0::/\n"},
        {v1 + "/box/memory.limit_in_bytes", "2147483648\n"},
        {v1 + "/box/memory.usage_in_bytes", "1610612736\n"},
        {v1 + "/box/memory.stat", stat1 + "536870912\n"}},
       GB},
      {"the controller's way of saying no limit",
       {{"/proc/self/cgroup", "4:memory:/box\n"},
        {v1 + "/box/memory.limit_in_bytes", "9223372036854771712\n"},
        {v1 + "/box/memory.usage_in_bytes", "1610612736\n"}},
       9223372036854771712u - 1610612736},
      {"a limit on the cpu controller's group is none",
       {{"/proc/self/cgroup", "5:cpu:/box\n"},
        {"/sys/fs/cgroup/cpu/box/memory.limit_in_bytes", "1048576\n"},
        {"/sys/fs/cgroup/cpu/box/memory.usage_in_bytes", "0\n"}},
       NO_MEMORY_LIMIT},
  };
  const std::string root = testing::TempDir() + "memory_status_test_" + std::to_string(getpid());
  for (const Case& c : cases) {
    std::filesystem::remove_all(root);
    Files files = c.files;
    files.emplace_back("/proc/meminfo", MEMINFO);
    files.emplace_back("/proc/self/mountinfo", MOUNTINFO);
    for (const auto& [path, text] : files) {
      std::filesystem::create_directories(std::filesystem::path(root + path).parent_path());
      std::ofstream(root + path) << text;
    }
    FreeMemory memory;
    ASSERT_TRUE(free_memory_under(root, memory)) << c.what;
    EXPECT_EQ(memory.available, 16 * GB) << c.what;
    EXPECT_EQ(memory.limitRoom, c.limitRoom) << c.what;
  }
  // A container's view: its own group is the root of the mount it sees.
  std::filesystem::remove_all(root);
  const Files container = {
      {"/proc/meminfo", MEMINFO},
      {"/proc/self/mountinfo", "30 25 0:26 /docker/abc /sys/fs/cgroup ro,nosuid - cgroup2 cgroup2 rw\n"},
      {"/proc/self/cgroup", "0::/docker/abc\n"},
      {"/sys/fs/cgroup/memory.max", "4294967296\n"},
      {"/sys/fs/cgroup/memory.current", "1073741824\n"},
  };
  for (const auto& [path, text] : container) {
    std::filesystem::create_directories(std::filesystem::path(root + path).parent_path());
    std::ofstream(root + path) << text;
  }
  FreeMemory memory;
  ASSERT_TRUE(free_memory_under(root, memory));
  EXPECT_EQ(memory.limitRoom, 3 * GB) << "a container";
  // Without the machine's figure there is nothing to go by.
  std::filesystem::remove(root + "/proc/meminfo");
  EXPECT_FALSE(free_memory_under(root, memory));
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace platform
