#pragma once
// From the host's search request to the engine's state: the per-search resets, the root
// position from the host's board and the moves played from it, the root moves the host leaves
// out, and the reset that starts a new move-now pass. Everything here runs on the search
// thread (the tool calls the position set-up the same way) unless a word says otherwise.

#include <atomic>
#include <cstdint>

#include "engineapi/command_records.h"
#include "nativeengine/ply_record.h"

namespace zeltomax {

// Tick of the search's (or the pass's) start: the search thread writes, the service thread reads.
extern std::atomic<std::uint32_t> SearchStartTick;
extern std::int32_t LineCount;        // lines to report (1: one line)
extern std::int32_t LineMargin;       // search units, 0 none
extern std::int32_t LowerScoreBound;  // search units, -32767 none

// Root moves the host leaves out (low 16 bits compared).
inline constexpr int MAX_EXCLUDED_MOVES = 256;
struct ExcludedMoveList {
  EngineMove moves[MAX_EXCLUDED_MOVES];
  int count;
};
extern ExcludedMoveList ExcludedRootMoves;

// The position of the last request that had one (its flags bit 0 clear: none yet).
extern engineapi::PositionRecord LastPositionRecord;
// The request's board is no position (kings, pawns on the edge ranks, or the side not to
// move in check): the search sends nothing but its 5 and 6.
extern bool RootRefused;

void ResetSearchState();
void ResetSearchCounters();

// The start position at the root, white to move, all castling rights.
void SetupRootPosition();
// Exactly one king a side and no pawn on the first or last rank.
bool BoardIsPosition(const engineapi::PositionRecord& position);
// The host's board as the root (no moves played); false when the side not to move is in check.
bool SetRootFromBoard(const engineapi::PositionRecord& position);
// The request's position and the moves played from it; clears the tables when the position
// differs from the last request's.
void SetupRequestPosition(const engineapi::SearchPosition& position);
void SetExcludedMoves(const engineapi::ExcludedMoves& excluded);

EngineMove FromInterfaceMove(const engineapi::InterfaceMove& move);
// Plays a move at the root and makes the position reached the root; false (root unchanged)
// for a move that is not legal there.
bool PlayRootMove(EngineMove move);

// The driver's list operations (after the root moves are prepared).
void ExcludeRequestedMoves();
void ExcludeReportedMoves();
// A new move-now pass: clocks, output records and counters renewed, the zeroed depth,
// statistics and current-move records sent. False when the request was cancelled.
bool RestartSearchRound();

}  // namespace zeltomax
