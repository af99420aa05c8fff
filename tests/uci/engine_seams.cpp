// Test-only: built into zelto17_seamed beside the engine's own main, never into zelto17. It
// sets the engine's test seams before main runs, from variables that only this executable
// reads:
//   ZELTO17_SEAM_REFUSE_THREAD_STARTS=n  the next n thread starts are refused by the system
//   ZELTO17_SEAM_THROW_THREAD_STARTS=n   the next n thread starts throw std::bad_alloc
//   ZELTO17_SEAM_SYSTEM_ROOT=dir         the memory figures are read under dir, which stands for "/"
#include <cstdlib>

#include "platform/memory_status.h"
#include "platform/thread.h"

namespace {

int count_in(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::atoi(value) : 0;
}

const bool seamsSet = [] {
  platform::fail_next_thread_starts(count_in("ZELTO17_SEAM_REFUSE_THREAD_STARTS"));
  platform::throw_next_thread_starts(count_in("ZELTO17_SEAM_THROW_THREAD_STARTS"));
  if (const char* root = std::getenv("ZELTO17_SEAM_SYSTEM_ROOT")) platform::read_memory_figures_under(root);
  return true;
}();

}  // namespace
