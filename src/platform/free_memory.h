#pragma once
// The memory that new allocations can have now, as the system reports it, in bytes.

#include <cstdint>

namespace platform {

struct FreeMemory {
  std::uint64_t available = 0;  // memory that can be had without swapping others out
  std::uint64_t swap = 0;       // unused swap space
};

// False where the system does not say.
bool free_memory(FreeMemory& memory);

}  // namespace platform
