/*
 * Supplies drive queries that report no drives and no drive as not ready; drive_queries hands out
 * one shared copy that can be replaced.
 */
#include "platform/drives.h"

namespace platform {

namespace {

std::uint32_t NoDriveLetters() { return 0; }
bool NeverNotReady(char) { return false; }

constinit DriveQueries gQueries{&NoDriveLetters, &NeverNotReady};

}  // namespace

DriveQueries system_drive_queries() { return {&NoDriveLetters, &NeverNotReady}; }

DriveQueries& drive_queries() { return gQueries; }

}  // namespace platform
