#pragma once
// The system tick count: milliseconds since the machine started, in 32 bits (wraps
// after 49.7 days) and in 64 bits.

#include <cstdint>

namespace platform {

std::uint32_t tick_count();
std::uint64_t tick_count64();

}  // namespace platform
