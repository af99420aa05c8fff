/*
 * Milliseconds from CLOCK_BOOTTIME, which counts on through suspend; the 32-bit count is the
 * 64-bit one truncated.
 */
#include "platform/tick_count.h"

#include <time.h>

namespace platform {

std::uint64_t tick_count64() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

std::uint32_t tick_count() { return static_cast<std::uint32_t>(tick_count64()); }

}  // namespace platform
