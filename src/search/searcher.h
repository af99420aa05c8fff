#pragma once
// The whole state of one search thread: its position and evaluator, the shared limits,
// signals and transposition table, the per-ply stack, the root moves and its own
// move-ordering tables (inherited, so the move picker reads them as HistoryTables).

#include <atomic>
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
  // The main searcher first reduces its helpers to none.
  ~Searcher();

  // The whole search of one "go" on the main searcher, with the global limits and signals;
  // prints "bestmove" before it returns.
  void think();
  // Per-search preparation of this searcher and, on the main searcher, of every helper.
  void startSearch();
  // True when the root has no move to search and "bestmove 0000" has been written.
  bool handleNoMoves();
  // Resizes the helper set to n − 1 helpers, or as many as could be started: helperCount
  // tells. UCI thread, between searches.
  void setThreads(int n);
  // Moves the other threads' best root moves up behind this searcher's PV lines.
  void promoteThreadBestMoves(int lines);

  // Iterations of one search on this thread, and one PV line of one iteration.
  void iterativeDeepening();
  void aspirationSearch(int depth, int line);
  // The root moves from index `line` on; depth is the depth given to their children.
  int rootSearch(int depth, int alpha, int beta, int line);
  bool checkRootTime(int moveIndex);

  // A child node: in check or not.
  int search(int alpha, int beta, int depth, bool allowPruning);
  int searchNormal(int alpha, int beta, int depth, bool allowPruning);
  int searchEvasions(int alpha, int beta, int depth, bool allowPruning);
  // The extension of a move: 0 or 1.
  int isDangerous(Move m, int depth, bool pvNode, bool givesCheck);
  // Optimistic values from the best single capture, for razoring and the null move.
  int razorCaptureEstimate(int eval, int base, int bound, StackEntry* stackEntry);
  int nullCaptureEstimate(int reduction, int bound, StackEntry* stackEntry);

  // Stop tests: at every node (the clock only every NODE_CHECK_INTERVAL calls), and after
  // every PV line with a fresh time budget.
  bool checkTime() {
    if (stopped) return true;
    if (signals->bStop.load(std::memory_order_relaxed)) {
      stopped = true;
      return true;
    }
    if (--nodeCountdown > 0) return false;
    return checkClock();
  }
  bool checkIterationTime(int depth);
  // Time factor from the kinds of root moves: many losing or tactical moves ask for more time.
  double rootComplexity();

  // The PV walk of one line and, on the main searcher, its "info" line.
  void printInfo(int depth, int line, int alpha, int beta);
  // The final "info" line and "bestmove".
  void printBestMove();
  // The logging build's trace of the move just printed.
  void logBestMove() const;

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
  // Helper only: set by the worker while the helper is parked, read and cleared by the helper
  // when the search is handed over; its history tables are then zeroed before it searches.
  bool zeroHistoryOnStart = false;

  // Published by this thread for the others, which read them without a lock while it searches:
  // its first root move whenever it changes, and its counters at every clock check.
  std::atomic<Move> publishedBestMove{MOVE_NONE};
  std::atomic<std::uint64_t> publishedNodes{0};
  std::atomic<std::uint64_t> publishedTbHits{0};

 private:
  bool checkClock();
  int drawScore() const;
  // What the two node searches share about the node in hand (search.cpp).
  struct Node;
  bool probeTablebases(Node& node, int& alpha, int beta, Move ttMove, int& value);
  int searchMove(Move m, bool givesCheck, int alpha, int beta, int newDepth, int reduction, bool fullWindow);
  int cutOff(Node& node, Move m, int v, int moveCount, int quietCount);
  int finishNode(Node& node, Move bestMove, int quietCount, int alphaAtEntry, int beta);
  int singularExtension(Move ttMove, int ttValue, int depth, int staticEval, int threatUs, StackEntry* ss);
  void store(const Node& node, Move move, int value, int depth, int bound);
  void publishProgress();
  std::uint64_t totalNodes() const;
  std::uint64_t totalTbHits() const;
};

}  // namespace zelto
