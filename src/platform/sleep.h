#pragma once
// Sleep of the calling thread in milliseconds; 0 gives up the rest of the time slice.

#include <cstdint>

namespace platform {

void sleep_ms(std::uint32_t milliseconds);

}  // namespace platform
