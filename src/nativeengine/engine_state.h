#pragma once
// The flags, words and locks through which the host's commands, the command threads, the
// search threads and the service thread of Zeltomax meet. Each says who writes and who reads it.

#include <atomic>
#include <cstdint>

#include "engineapi/option_list.h"
#include "engineapi/spin_lock.h"
#include "nativeengine/ply_record.h"
#include "nativeengine/search_state.h"
#include "platform/interlocked.h"

namespace zeltomax {

// ---- Ownership of the engine

// The engine's tables and per-search state belong to one thread at a time: the searching
// thread, a start-up, unload or hash-resize thread, or a new-game command that finds the
// engine idle. Taken by interlocked exchange of 1 (TakeEngine), given back by exchange of 0.
extern platform::InterlockedWord SearchBusy;
// Start-up finished and the tables exist. Written by the holder of SearchBusy; read by `Engine`
// (bit 0 of the description's word 0) and by the search threads.
extern platform::InterlockedWord EngineReady;

// Written and read only by the holder of SearchBusy.
extern std::int32_t TablesClean;     // hash and ordering tables are clear
extern std::int32_t NewGameDone;     // the tablebases were renewed since the last search start
extern std::int32_t TablebasesOpen;  // start-up opened tablebases that ShutdownEngine releases
extern std::int32_t MaxTablebasePieces;  // men of the largest tables found (0: none)

// A new game that found the engine busy; the next search thread applies it. Set by the
// host's thread, cleared by the holder of SearchBusy.
extern std::atomic<std::int32_t> NewGamePending;

// Tries once to take SearchBusy.
bool TryTakeEngine();
// Takes SearchBusy, waiting in 10 ms sleeps.
void TakeEngine();
void ReleaseEngine();

// ---- The running search and the host's commands

// SearchMode, ActiveSearchMode, SearchStatus and HistoryEnabled: search_state.h, where the
// driver owns them.

// ProgressFlags bits: written by the search thread and the ponder-hit handler, read by the
// search and the service thread.
inline constexpr std::uint32_t PROGRESS_NO_LIMIT = 1;
inline constexpr std::uint32_t PROGRESS_PONDERING = 2;
inline constexpr std::uint32_t PROGRESS_FIRST_ROOT_MOVE = 4;
inline constexpr std::uint32_t PROGRESS_FAIL_HIGH = 8;
inline constexpr std::uint32_t PROGRESS_PONDER_HIT = 16;
inline constexpr std::uint32_t PROGRESS_STOPPED_AT_PONDER_HIT = 32;
extern std::atomic<std::uint32_t> ProgressFlags;

// Tick of the last ponder hit; written by the ponder-hit handler and the search thread.
extern std::atomic<std::uint32_t> PonderHitTick;
// The service thread reports nothing while set: set by stop, by a ponder hit after the time
// ran out, by StopServiceThread and by the search thread when its search ends (under
// ServiceLock, EndServicePasses); cleared by the search thread just before the search.
extern std::atomic<std::uint8_t> AbortSearch;
// Move now asked for the best move so far: set by the host's thread under the request queue's
// lock, taken by the search thread as a pass ends, cleared as a request is taken.
extern std::atomic<std::int32_t> MoveNowPending;

// Moves already reported by move-now passes of the current request: the moves are written by
// the search thread only; the count is also read by the move-now handler, and cleared under the
// queue's lock as a request is taken.
inline constexpr int MAX_REPORTED_MOVES = 256;
struct ReportedMoveList {
  EngineMove moves[MAX_REPORTED_MOVES];
  std::atomic<std::int32_t> count;
};
extern ReportedMoveList ReportedMoves;

// ---- The request being searched (written by the search thread before its search, unless said otherwise)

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

// The request's board is no position (kings, pawns on the edge ranks, or the side not to
// move in check): the search sends nothing but its 5 and 6.
extern bool RootRefused;

// ---- The service thread and the search

// The search's remembered service-line length and depth: reset at each search start (search
// thread), written by the service thread when it sends a line.
extern std::atomic<std::int32_t> SearchServiceLength;
extern std::atomic<std::int32_t> SearchServiceDepth;

// Held by the service thread while it reads the engine's tables and records, and by any thread
// that clears or replaces those tables while no search runs, so that neither is freed or
// rewritten under a pass. Nobody calls the host while holding it: a host may answer with a new game,
// which clears the tables under it.
engineapi::SpinLock& ServiceLock();

// ---- The searching thread's priority

// The searching thread's handle that the driver keeps while it runs below normal priority,
// 0 for none; written under SearchThreadLock by the driver and by ReleaseSearchThreadHandle.
extern std::uint64_t SearchThreadHandle;
engineapi::SectionLock& SearchThreadLock();

}  // namespace zeltomax
