/*
 * Keeps the reported platform id in an atomic that starts at Nt; set_platform_id swaps in a new
 * one and returns the old.
 */
#include "platform/system_version.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<int> reportedId{static_cast<int>(PlatformId::Nt)};
}  // namespace

PlatformId platform_id() { return static_cast<PlatformId>(reportedId.load(std::memory_order_relaxed)); }

PlatformId set_platform_id(PlatformId id) {
  return static_cast<PlatformId>(reportedId.exchange(static_cast<int>(id), std::memory_order_relaxed));
}

}  // namespace platform
