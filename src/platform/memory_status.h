#pragma once
// The machine's memory as the system reports it, in bytes.

#include <cstddef>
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
bool free_memory(FreeMemory& memory);
// The same from the files under `root` ("" for the system's own): /proc/meminfo, and the
// control groups of the process that /proc/self/cgroup and /proc/self/mountinfo lead to.
// Only regular files are read, and of each only its first MAX_SYSTEM_FILE_BYTES.
bool free_memory_under(const std::string& root, FreeMemory& memory);

// The most read of one of those files: far more than any of them holds on a real system.
inline constexpr std::size_t MAX_SYSTEM_FILE_BYTES = std::size_t{1} << 20;

// Test seam: free_memory reads the files under `root` from now on ("": the system's own, as
// it does until a test calls this).
void read_memory_figures_under(const std::string& root);

}  // namespace platform
