// The machine's memory against what the kernel reports through /proc/meminfo and sysinfo,
// and the room a process's control group leaves it, read from made-up system trees.
#include "platform/memory_status.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "watchdog.h"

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

// Made-up files under `root`: the text of each, or none for a name that another step makes.
void write_tree(const std::string& root, const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& [path, text] : files) {
    std::filesystem::create_directories(std::filesystem::path(root + path).parent_path());
    std::ofstream(root + path) << text;
  }
}

// Only regular files are read, and of each only its first MAX_SYSTEM_FILE_BYTES: a name that is
// a FIFO (which would block the reader) or a device (which never ends) says nothing, and what
// stands past the bound in a file too long is not seen.
TEST(FreeMemory, OnlyTheFirstBytesOfRegularFilesAreRead) {
  using namespace std::chrono_literals;
  const zelto::test::Watchdog watchdog("memory figures from files that are no files", 60s);
  const std::string root = testing::TempDir() + "memory_status_bounds_" + std::to_string(getpid());
  const std::string v2 = "/sys/fs/cgroup/unified/box/";
  const std::string group = "0::/box\n";
  const std::string filler(MAX_SYSTEM_FILE_BYTES, '\n');
  enum class Node { FILE, FIFO, DEVICE, DIRECTORY };
  struct Case {
    const char* what;
    std::string path;  // the odd one
    Node node;
    std::string text;  // of the odd one when it is a file
    bool read;
    std::uint64_t limitRoom;
  };
  const Case cases[] = {
      {"meminfo a FIFO", "/proc/meminfo", Node::FIFO, "", false, 0},
      {"meminfo a device", "/proc/meminfo", Node::DEVICE, "", false, 0},
      {"meminfo a directory", "/proc/meminfo", Node::DIRECTORY, "", false, 0},
      {"MemAvailable past the bound", "/proc/meminfo", Node::FILE, filler + MEMINFO, false, 0},
      {"a limit that is a FIFO", v2 + "memory.max", Node::FIFO, "", true, NO_MEMORY_LIMIT},
      {"a limit that is a device", v2 + "memory.max", Node::DEVICE, "", true, NO_MEMORY_LIMIT},
      {"a usage that is a FIFO", v2 + "memory.current", Node::FIFO, "", true, NO_MEMORY_LIMIT},
      {"a memory.stat that is a FIFO", v2 + "memory.stat", Node::FIFO, "", true, 256 * MB},
      {"inactive_file past the bound", v2 + "memory.stat", Node::FILE, filler + "inactive_file 268435456\n", true,
       256 * MB},
      {"inactive_file within the bound", v2 + "memory.stat", Node::FILE, "inactive_file 268435456\n", true, 512 * MB},
      {"the group past the bound", "/proc/self/cgroup", Node::FILE, filler + group, true, NO_MEMORY_LIMIT},
      {"a cgroup file that is a FIFO", "/proc/self/cgroup", Node::FIFO, "", true, NO_MEMORY_LIMIT},
      {"the mounts past the bound", "/proc/self/mountinfo", Node::FILE,
       filler + "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n", true, NO_MEMORY_LIMIT},
      {"a mountinfo that is a FIFO", "/proc/self/mountinfo", Node::FIFO, "", true, NO_MEMORY_LIMIT},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(root);
    // A unified group of 1 GB with 768 MB used: 256 MB of room, 512 MB where its memory.stat
    // gives back 256 MB of inactive page cache.
    std::vector<std::pair<std::string, std::string>> files = {
        {"/proc/meminfo", MEMINFO},
        {"/proc/self/mountinfo", MOUNTINFO},
        {"/proc/self/cgroup", group},
        {v2 + "memory.max", "1073741824\n"},
        {v2 + "memory.current", "805306368\n"},
    };
    std::erase_if(files, [&c](const auto& file) { return file.first == c.path; });
    if (c.node == Node::FILE) files.emplace_back(c.path, c.text);
    write_tree(root, files);
    std::filesystem::create_directories(std::filesystem::path(root + c.path).parent_path());
    if (c.node == Node::FIFO) {
      ASSERT_EQ(mkfifo((root + c.path).c_str(), 0600), 0) << c.what;
    }
    if (c.node == Node::DEVICE) std::filesystem::create_symlink("/dev/zero", root + c.path);
    if (c.node == Node::DIRECTORY) std::filesystem::create_directory(root + c.path);
    FreeMemory memory;
    EXPECT_EQ(free_memory_under(root, memory), c.read) << c.what;
    if (c.read) {
      EXPECT_EQ(memory.limitRoom, c.limitRoom) << c.what;
    }
  }
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace platform
