#pragma once
// The operating system's platform id, as the version query of the original platform reports
// it. This machine counts as NT-based; a test injects an older id to reach that system's limits.

namespace platform {

enum class PlatformId : int {
  Win32s = 0,
  Windows = 1,  // the older consumer line, not NT-based
  Nt = 2,
};

PlatformId platform_id();

// Replaces the reported id and returns the previous one (tests only).
PlatformId set_platform_id(PlatformId id);

}  // namespace platform
