#pragma once
// The machine's memory, as the memory-status query of the original platform reports it.

#include <cstdint>

namespace platform {

// Bytes of physical memory installed; 0 when the system does not say.
std::uint64_t physical_memory_bytes();

}  // namespace platform
