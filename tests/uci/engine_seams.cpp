// Test-only: built into zelto17_seamed beside the engine's own main, never into zelto17. It
// sets the engine's test seams before main runs, from variables that only this executable
// reads:
//   ZELTO17_SEAM_REFUSE_THREAD_STARTS=n  the next n thread starts are refused by the system
//   ZELTO17_SEAM_THROW_THREAD_STARTS=n   the next n thread starts throw std::bad_alloc
#include <cstdlib>

#include "platform/thread.h"

namespace {

int count_in(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::atoi(value) : 0;
}

const bool seamsSet = [] {
  platform::fail_next_thread_starts(count_in("ZELTO17_SEAM_REFUSE_THREAD_STARTS"));
  platform::throw_next_thread_starts(count_in("ZELTO17_SEAM_THROW_THREAD_STARTS"));
  return true;
}();

}  // namespace
