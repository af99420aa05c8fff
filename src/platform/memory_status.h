#pragma once
// The machine's memory as the system reports it, in bytes.

#include <cstdint>
#include <string>

namespace platform {

// Bytes of physical memory installed; 0 when the system does not say.
std::uint64_t physical_memory_bytes();

// No memory limit is set on the process.
inline constexpr std::uint64_t NO_MEMORY_LIMIT = UINT64_MAX;

// The memory that new allocations can have now. Swap is no room: a table that lives there
// is no table to search with.
struct FreeMemory {
  std::uint64_t available = 0;                // the machine's, without swapping others out
  std::uint64_t limitRoom = NO_MEMORY_LIMIT;  // what the process's control group leaves it
};

// False where the system does not say what is available.
// Test seam: the environment variable ZELTO_TEST_SYSTEM_ROOT names a directory that stands
// for "/" while the figures are read; tests set it, nothing else does.
bool free_memory(FreeMemory& memory);
// The same from the files under `root` ("" for the system's own): /proc/meminfo, and the
// control groups of the process that /proc/self/cgroup and /proc/self/mountinfo lead to.
bool free_memory_under(const std::string& root, FreeMemory& memory);

}  // namespace platform
