#pragma once
// The control side of the fake external tablebase library that the loader's tests build as
// "Osprine.dll" and "OsprineNet.dll": exported beside the six entry points, found with dlsym.

#include <cstdint>

namespace fake_tb {

// Entry points in the order the loader binds them; FakeTbCalls counts each.
enum Entry : std::int32_t { MAX_PIECE, IS_READY, PROBE_LIST, NEW_GAME, INIT, EXIT, ENTRIES };

// Zeroes the counters and sets the answers: "TBIsReady" answers 0 `notReady` times, then 1
// (never when negative); "TBMaxPiece" answers `maxPiece`; "TBProbeList" finds `probeResult`.
using SetUpFunction = void (*)(std::int32_t notReady, std::int32_t maxPiece, std::int32_t probeResult);
using CallsFunction = std::int32_t (*)(std::int32_t entry);
// The last probe's ten material counts, then its side to move and en-passant square.
using LastProbeFunction = void (*)(std::uint32_t* out12);

inline constexpr const char* SET_UP = "FakeTbSetUp";
inline constexpr const char* CALLS = "FakeTbCalls";
inline constexpr const char* LAST_PROBE = "FakeTbLastProbe";

}  // namespace fake_tb
