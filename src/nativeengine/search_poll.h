#pragma once
// The search's only contact with the clock and with the host's commands: a countdown of move
// loops that, run out, checks the time budget and the SearchMode.

#include <cstdint>

#include "nativeengine/ply_record.h"

namespace zeltomax {

// The abort result: never a score; every search routine passes it straight up.
inline constexpr std::int32_t SEARCH_ABORTED = static_cast<std::int32_t>(0x80000000u);

// Move loops left before the next clock check (search thread only; the driver zeroes it at
// the start of a search, so the first loop checks at once).
inline constexpr std::int32_t POLL_INTERVAL = 400;
extern std::int32_t NodeCountdown;

// Renews the countdown and checks the time budget and the mode: 0 to go on, SEARCH_ABORTED to
// stop (SearchStatus then has STATUS_STOPPED and the main search's abort flag is set, so
// every later move made answers the abort).
std::int32_t PollTime();

// The end of a move loop that did not cut: a stop or move now (SearchMode 1) aborts; unless
// the record's search does not poll, the countdown runs and, run out, polls.
std::int32_t PollAfterMoveLoop(const PlyRecord* record);

}  // namespace zeltomax
