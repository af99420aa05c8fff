/*
 * Runs the core's iterative deepening from the tool, without a time limit. ClearSearchTables
 * resets the hash, history and quiet ordering between unrelated searches; BeginSearch sets the
 * shared search words, builds the root moves and prepares the root, and must come before
 * SearchIterations, which SearchToDepth ensures. Each iteration searches every root move, the
 * first with a full window and later ones with a null window at the best score so far,
 * re-searching any that fail high. It then stores the result in the hash, rewards the best quiet
 * move and reads the line from the hash. MoveText and ScoreText format the output.
 */
#include "search_walk.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>

#include "nativeengine/attacks.h"
#include "nativeengine/draw_test.h"
#include "nativeengine/hash_tables.h"
#include "nativeengine/make_move.h"
#include "nativeengine/move_generation.h"
#include "nativeengine/move_ordering.h"
#include "nativeengine/ply_stack.h"
#include "nativeengine/root_setup.h"
#include "nativeengine/search.h"
#include "nativeengine/search_state.h"
#include "platform/tick_count.h"

namespace zeltomax_tool {

using namespace zeltomax;

namespace {

constexpr std::uint32_t QUIET_ORDER_NEW_GAME = 2048;
// Scores beyond plus or minus this bound are mate scores, both for ScoreText and for the mate
// stop.
constexpr std::int32_t SCORE_BOUND = 28672;
constexpr int LINE_PLIES = 30;
constexpr std::uint32_t ROOT_SEARCH_BITS = 0x1600;  // expected cut, no null move, probe failed

// The root's null-move rule: off with at most one pawn and two other men on the board.
void PrepareRoot(PlyRecord* root) {
  // The bits are cleared before FLAG_NO_NULL is set from the material, so no earlier search's bits
  // carry over.
  root->flags &= ~ROOT_SEARCH_BITS;
  const Bitboard all = root->pieces[WHITE] | root->pieces[BLACK];
  const int pawns = std::popcount(root->pieces[WHITE_PAWN] | root->pieces[BLACK_PAWN]);
  // Every man except pawns and the two kings: king, rook and pawn against a lone king gives pawns
  // 1 and others 1, so null move is turned off.
  const int others = std::popcount(all) - pawns - std::popcount(root->pieces[WHITE_KING] | root->pieces[BLACK_KING]);
  if (pawns <= 1 && others <= 2) root->flags |= FLAG_NO_NULL;
  // The reversible-move count is clamped to 100.
  if (root->reversible > 100) root->reversible = 100;
}

// The best root move, then the hash moves from each position reached while they fit it.
std::vector<EngineMove> CollectLine(PlyRecord* root, EngineMove best) {
  std::vector<EngineMove> line;
  const std::int8_t depth = root->depth;
  // The root's own depth is saved and restored around the walk, so the iteration depth stays set
  // for the caller.
  root->depth = 0x7f;
  PlyRecord* at = root;
  for (EngineMove move = best; move != 0;) {
    if (MakeAndTest(at, move) == ILLEGAL_POSITION) break;
    line.push_back(move & 0xffff);
    ++at;
    // The line ends after LINE_PLIES plies even when the hash keeps supplying moves.
    if (at->ply > LINE_PLIES) break;
    const EngineMove hashed = ProbeHashMove(at);
    // A hash move is followed only when OpponentKingAttacked gives 0 and TestPseudoLegal accepts
    // it; otherwise the move is 0 and the line ends.
    move = hashed != 0 && OpponentKingAttacked(at) == 0 ? TestPseudoLegal(at, hashed) : 0;
  }
  root->depth = depth;
  return line;
}

// The best quiet root move of an iteration moves up the ordering of its piece and square.
void RewardBestMove(const PlyRecord* root, EngineMove move) {
  const int from = MoveFrom(move), to = MoveTo(move);
  const PieceCode piece = root->board[from];
  const bool capture = root->board[to] != EMPTY || MoveKind(move) == KIND_EN_PASSANT;
  // Captures (en passant included), promotions, piece codes below WHITE_PAWN and positions in
  // check are not rewarded.
  if (capture || IsPromotionKind(MoveKind(move)) || piece < WHITE_PAWN || root->checker != NOT_IN_CHECK) return;
  std::uint32_t& entry = QuietOrderTable[piece][to];
  // The entry moves toward 65024 by depth/128 of the remaining gap: entry 2048 at root depth 16
  // gains (62976 * 16) >> 7 = 7872, giving 9920.
  entry += ((65024 - entry) * static_cast<std::uint32_t>(root->depth)) >> 7;
}

void SetRootWindow(PlyRecord* root, std::int32_t alpha, std::int32_t beta) {
  Publish(root->alpha, alpha);
  Publish(root->beta, beta);
}

}  // namespace

void ClearSearchTables() {
  ClearMainHash();
  ClearPawnHash();
  for (int code = WHITE_PAWN; code < PIECE_CODES; ++code)
    for (std::uint32_t& entry : QuietOrderTable[code]) entry = QUIET_ORDER_NEW_GAME;
  ClearHistory();
  HashGeneration.store(0);
}

void BeginSearch() {
  PlyRecord* root = MainSearchContext.root;

  // The words of a search without a time limit, as the request set-up and the driver set them.
  SearchMode.store(MODE_NO_LIMIT);
  ActiveSearchMode.store(MODE_NO_LIMIT);
  SearchStatus.store(STATUS_SEARCHING | STATUS_NO_LIMIT);
  HistoryEnabled.store(0);
  TimeLimit = TargetTime = 50;
  BudgetStartTick = platform::tick_count();
  TimeShift = 0;
  IterationCount = 0;
  NullMoveBase = 8;
  ProbePieceLimit = 0;
  std::fill(std::begin(RootMoveBonus), std::end(RootMoveBonus), 0);
  // The generation counts round from 0 to 7: 7 becomes 0.
  HashGeneration.store(static_cast<std::uint8_t>((HashGeneration.load() + 1) & 7));
  BuildAgeTable();

  BuildRootMoves();
  PrepareRoot(root);
  MainAbortFlags[1] = 0;
  NodeCountdown = 0;
  Publish(MainSearchContext.nodes, 0);
  Publish(MainSearchContext.tablebaseHits, 0);
  ResetPlyStack();
}

SearchResult SearchToDepth(int depth, const IterationReport& report, MateStop stop) {
  BeginSearch();
  return SearchIterations(depth, report, stop);
}

SearchResult SearchIterations(int depth, const IterationReport& report, MateStop stop) {
  SearchResult result;
  const auto start = std::chrono::steady_clock::now();
  PlyRecord* root = MainSearchContext.root;
  // The root moves lie between the previous record's list end and the root's list end; with no
  // root moves the iteration loop does not run.
  MoveListEntry* const moves = root[-1].listEnd;
  const int count = static_cast<int>(root->listEnd - moves);
  std::int32_t bestScore = -root->eval;
  int mateDepth = -1;
  for (int d = 1; d <= depth && count > 0; ++d) {
    TimeShift = SortRootMoves(nullptr, bestScore);
    // After sorting, every move from the third on has its score reset to -32767, so only the first
    // two carry scores from the last iteration.
    for (int i = 2; i < count; ++i) moves[i].score = static_cast<std::uint32_t>(-32767);
    IterationDepth.store(d);
    IterationCount = d;
    std::memset(MainSearchContext.movePath, 0xff, sizeof MainSearchContext.movePath);
    // Root depth is counted in half plies, two per ply: iteration 5 searches at 10.
    root->depth = static_cast<std::int8_t>(2 * d);
    std::int32_t rootBest = -32767;
    EngineMove rootMove = 0;
    for (int i = 0; i < count; ++i) {
      const EngineMove move = moves[i].move;
      RootMoveIndex.store(i);
      root->moveCount = static_cast<std::uint8_t>(std::min(i + 1, 255));
      std::int32_t alpha = -32767, beta = 32767;
      // Iteration 1 and the first move of every iteration get the full window. Later moves get the
      // null window [rootBest, rootBest + 1], with a mate-level rootBest clamped to 28670, and no
      // null window is used while rootBest is at or below -28672.
      if (d > 1 && i > 0 && rootBest > -SCORE_BOUND) {
        alpha = rootBest >= SCORE_BOUND ? SCORE_BOUND - 2 : rootBest;
        beta = alpha + 1;
      }
      SetRootWindow(root, alpha, beta);
      std::int32_t score = SearchRootMove(move);
      // A fail-high counts only against a real beta; the move is then searched again with the same
      // alpha and an open beta.
      const bool failHigh = score != SEARCH_ABORTED && score >= beta && beta < 32767;
      if (failHigh) {
        SetRootWindow(root, alpha, 32767);
        score = SearchRootMove(move);
      }
      // An abort ends the search; the result keeps the last completed iteration's move, score and
      // line.
      if (score == SEARCH_ABORTED) {
        result.aborted = true;
        break;
      }
      moves[i].score = static_cast<std::uint32_t>(score);
      if (score > rootBest) {
        rootBest = score;
        rootMove = move;
      }
      // Moves that merely equal the bound sort behind earlier ones.
      if (alpha != -32767 && !failHigh) moves[i].score = static_cast<std::uint32_t>(score - 8 * i);
    }
    if (result.aborted) break;
    bestScore = rootBest;
    // The window is reopened before the iteration's result goes into the hash.
    SetRootWindow(root, -32767, 32767);
    StoreRootHash(root, rootMove, bestScore);
    RewardBestMove(root, rootMove);
    IterationCount = d + 1;
    result.bestMove = rootMove & 0xffff;
    result.score = bestScore;
    result.line = CollectLine(root, rootMove);
    result.nodes = TotalNodeCount();
    result.milliseconds = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    // The report can end the search by returning false, after this iteration's result is already
    // filled in.
    if (report && !report(d, result)) break;
    if (stop == MateStop::AsTheDriver && (bestScore > SCORE_BOUND || bestScore < -SCORE_BOUND)) {
      // mateDepth records the last iteration with a mate score, and an iteration without one does
      // not reset it. The search stops after mate scores in two consecutive iterations from 7 on,
      // such as at 6 and 7, or at any mate score from iteration 9 on.
      if ((d >= 7 && mateDepth == d - 1) || d >= 9) break;
      mateDepth = d;
    }
  }
  result.nodes = TotalNodeCount();
  result.milliseconds = static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  // The stopped bit is set whether the loop ended normally, by report, by mate or by abort.
  SearchStatus.fetch_or(STATUS_STOPPED);
  return result;
}

std::string MoveText(EngineMove move) {
  // A move whose low 12 bits are zero prints as "0000".
  if ((move & 0xfff) == 0) return "0000";
  std::string text;
  for (int square : {MoveFrom(move), MoveTo(move)}) {
    text += static_cast<char>('a' + FileOf(square));
    text += static_cast<char>('1' + RankOf(square));
  }
  switch (MoveKind(move)) {
    case KIND_PROMOTE_QUEEN: text += 'q'; break;
    case KIND_PROMOTE_ROOK: text += 'r'; break;
    case KIND_PROMOTE_BISHOP: text += 'b'; break;
    case KIND_PROMOTE_KNIGHT: text += 'n'; break;
    default: break;
  }
  return text;
}

std::string ScoreText(std::int32_t score) {
  // The mate count is the distance from 32767: 32765 prints "mate 2" and -32765 prints "mate -2".
  if (score > SCORE_BOUND) return std::string("mate ").append(std::to_string(32767 - score));
  if (score < -SCORE_BOUND) return std::string("mate ").append(std::to_string(-32767 - score));
  // Hundredths of a pawn, halves away from zero; a score that is not 0 never shows as 0.
  int cp = 0;
  // 224 units make one pawn: 224 gives 100, 336 gives 33712 / 224 = 150, and 1 gives 0, raised to
  // 1 by the max.
  if (score > 0) cp = std::max(1, (100 * score + 112) / 224);
  if (score < 0) cp = std::min(-1, (100 * score - 112) / 224);
  return std::string("cp ").append(std::to_string(cp));
}

}  // namespace zeltomax_tool
