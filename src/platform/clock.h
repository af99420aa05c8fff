#pragma once
// Monotonic millisecond clock.

#include <cstdint>

namespace platform {

std::int64_t now_ms();

}  // namespace platform
