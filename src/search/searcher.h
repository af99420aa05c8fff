#pragma once
// The whole state of one search thread: its position and evaluator, the shared limits,
// signals and transposition table, the per-ply stack, the root moves and its own
// move-ordering tables (inherited, so the move picker reads them as HistoryTables).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "chess/history.h"
#include "chess/types.h"
#include "search/search_limits.h"
#include "search/signals.h"
#include "search/trans_table.h"
#include "search/value.h"

namespace zelto {

class Position;
class Evaluator;
class HelperThread;

// Node flags of the search, beside the evaluation's bits 0x20, 0x40 and 0x80.
constexpr std::uint8_t NODE_SINGULAR_TESTED = 0x04;
constexpr std::uint8_t NODE_SINGULAR = 0x08;
constexpr std::uint8_t NODE_NULL_MATE_THREAT = 0x10;  // the null move ran into a mate

constexpr int MAX_QUIETS_TRIED = 64;

// One per ply.
struct StackEntry {
  Move iidMove;                        // found by internal iterative deepening here, MOVE_NONE when none
  Move killers[2];                     // ordering key in the top byte: 64 for the first, 20 for the second
  Move captureMove;                    // best move here when it took, promoted or captured en passant
  Move bestMove;                       // read by the parent ply
  Move quietsTried[MAX_QUIETS_TRIED];  // quiet moves searched here, in order
  std::int32_t staticEval;             // from the side to move's view
  std::uint8_t inCheck;
  std::uint8_t flags;
};
// The move picker reads the two killers and the capture move as one record of three moves.
static_assert(offsetof(StackEntry, captureMove) == offsetof(StackEntry, killers) + 2 * sizeof(Move));

// Records before the root (the search reads six plies back) and in all (two beyond MAX_PLY).
constexpr int STACK_BEFORE_ROOT = 6;
constexpr int STACK_SIZE = 106;

struct RootMove {
  std::int32_t score = 0;
  std::int32_t previousScore = -VALUE_MATE;
  std::int32_t tbScore = 0;
  Move move = MOVE_NONE;
  Move ponder = MOVE_NONE;  // a ponder move whose from and to squares are equal is not printed
};

// Late-move reductions [PV][improving][move number][depth], filled by clear() of the main searcher.
extern int Reductions[2][2][64][64];

// Calls of checkTime between two reads of the clock.
constexpr int NODE_CHECK_INTERVAL = 20000;

class Searcher : public HistoryTables {
 public:
  // The searcher does not own its position, evaluator or table.
  Searcher(Position* position, Evaluator* evaluator, TransTable* transTable);
  ~Searcher();

  // New game: zeroes the move-ordering tables; the main searcher also fills Reductions and
  // clears its helpers. UCI thread, between searches.
  void clear();
  // After a quiet best move: rewards it and punishes the quiet moves searched before it.
  void updateHistory(Move bestMove, int depth, const Move* quietsTried, int count);
  // After a quiet best move in a node not in check: killers, counter-move and follow-up move.
  void updateKillers(Move bestMove, StackEntry* stackEntry);

  StackEntry* stackAt(int ply) { return stack + STACK_BEFORE_ROOT + ply; }

  Position* position;
  Evaluator* evaluator;
  const SearchLimits* limits = nullptr;
  Signals* signals = nullptr;
  TransTable* transTable;
  StackEntry stack[STACK_SIZE] = {};
  std::vector<RootMove> rootMoves;
  std::uint8_t rootInTB = 0;       // the Syzygy root probe succeeded
  std::uint8_t probeInSearch = 0;  // the node search may probe WDL tables
  std::uint64_t tbHits = 0;
  std::int32_t contempt = 0;       // centipawns; only the main searcher receives the option
  std::int32_t drawValue[2] = {};  // by colour, for this search
  std::int32_t rootDepth = 0;
  std::int32_t seldepth = 0;
  double averageDepth = 96.0;  // running average of finished iteration depths
  std::int32_t nodeCountdown = NODE_CHECK_INTERVAL;
  bool stopped = false;
  std::int64_t startTime = 0;  // ms
  std::int64_t optimumTime = 0;
  std::int64_t maximumTime = 0;
  std::int64_t extendedTime = 0;
  double instability = 0;
  double complexity = 0;
  std::int32_t helperCount = 0;
  HelperThread* owner = nullptr;       // null for the main searcher
  std::vector<HelperThread*> helpers;  // the main searcher's, in creation order

 private:
  void clearTables();
};

}  // namespace zelto
