/*
 * Milliseconds from steady_clock, which never goes back; its zero is unspecified, so only
 * differences mean anything.
 */
#include "platform/clock.h"

#include <chrono>

namespace platform {

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace platform
