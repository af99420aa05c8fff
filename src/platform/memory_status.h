#pragma once
// The machine's memory as the system reports it now, in bytes.

#include <cstdint>

namespace platform {

struct MemoryStatus {
  std::uint64_t total = 0;      // installed memory
  std::uint64_t available = 0;  // what new allocations can have without swapping others out
  std::uint64_t swapFree = 0;   // unused swap space
};

// False where the system does not say.
bool memory_status(MemoryStatus& status);

}  // namespace platform
