#pragma once
// The machine's memory as the system reports it, in bytes.

#include <cstdint>

namespace platform {

// Bytes of physical memory installed; 0 when the system does not say.
std::uint64_t physical_memory_bytes();

// The memory that new allocations can have now.
struct FreeMemory {
  std::uint64_t available = 0;  // memory that can be had without swapping others out
  std::uint64_t swap = 0;       // unused swap space
};

// False where the system does not say.
bool free_memory(FreeMemory& memory);

}  // namespace platform
