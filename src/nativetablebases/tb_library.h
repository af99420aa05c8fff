#pragma once
// The external tablebase library: found in the host's folder, bound by name, started, and put
// behind the search's probe call while it is in use; the built-in reader takes over whenever
// any step fails. No such library is built for this system, so in practice the loader finds
// nothing and the built-in reader answers.

#include <cstdint>
#include <string>

namespace nativetablebases {

// The library's file names, matched exactly; the second is tried when the first is absent.
inline constexpr const char* TB_LIBRARY_FILE = "Osprine.dll";
inline constexpr const char* TB_LIBRARY_FALLBACK_NAME = "OsprineNet";

// How long the loader waits for the library to say it is ready before giving it up: a
// library that never gets ready must not hold the engine's start-up for ever.
inline constexpr std::uint32_t TB_LIBRARY_READY_LIMIT_MS = 5000;
inline constexpr std::uint32_t TB_LIBRARY_READY_POLL_MS = 50;

// Loads, binds and starts the library in `folder` and installs its probe: the largest number
// of men it can probe, or 0 with the library released and the built-in probe installed.
// Run while no search runs.
std::int32_t LoadTablebaseLibrary(const std::string& folder, std::uint32_t readyLimitMs = TB_LIBRARY_READY_LIMIT_MS);
// Stops and releases the library and installs the built-in probe. Run while no search runs.
void UnloadTablebaseLibrary();
// The library is loaded, started and installed.
bool TablebaseLibraryInUse();
// The library's "TBNewGame", when it is in use.
void TablebaseLibraryNewGame();
// The library's current "TBMaxPiece" into `men` when it is in use; false (men unchanged) else.
bool TablebaseLibraryMaxPiece(std::int32_t& men);

}  // namespace nativetablebases
