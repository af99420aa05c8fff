#pragma once
// Drive letters, where paths have them: which drives exist and whether one is ready. Paths on
// this system have no drive letters, so neither query ever reports a drive; tests put their
// own queries in place to stand for drives that are missing or not ready.

#include <cstdint>

namespace platform {

struct DriveQueries {
  // Bit n for each existing drive 'a' + n; 0 when the system does not tell.
  std::uint32_t (*logicalDrives)();
  // The drive's root cannot be listed because the drive is not ready (no medium).
  bool (*driveNotReady)(char letter);
};

// The queries in force. Replaced only while no other thread asks them.
DriveQueries& drive_queries();
// The queries of this system.
DriveQueries system_drive_queries();

}  // namespace platform
