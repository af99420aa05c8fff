#include "nativeengine/search_driver.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engineapi/message_channel.h"
#include "nativeengine/attacks.h"
#include "nativeengine/draw_test.h"
#include "nativeengine/engine_options.h"
#include "nativeengine/engine_records.h"
#include "nativeengine/engine_state.h"
#include "nativeengine/engine_tablebases.h"
#include "nativeengine/hash_tables.h"
#include "nativeengine/make_move.h"
#include "nativeengine/move_generation.h"
#include "nativeengine/move_ordering.h"
#include "nativeengine/opening_tree.h"
#include "nativeengine/ply_stack.h"
#include "nativeengine/root_setup.h"
#include "nativeengine/search.h"
#include "nativeengine/search_output.h"
#include "nativeengine/search_poll.h"
#include "nativeengine/search_request_queue.h"
#include "nativeengine/search_state.h"
#include "nativeengine/time_allocation.h"
#include "platform/thread_priority.h"
#include "platform/tick_count.h"

namespace zeltomax {

namespace {

constexpr std::int32_t FULL = 32767;
constexpr std::int32_t MATE_BOUND = 28672;
constexpr std::int32_t BONUS_BOUND = 24576;
constexpr std::uint32_t ROOT_SEARCH_BITS = 0x1600;  // expected cut, no null move, probe failed
constexpr int LINE_PLIES = 30;
constexpr int HASH_LINE_PLIES = 50;
constexpr std::uint32_t DEPTH_MESSAGE_MS = 200;
constexpr int TIME_CHECK_FROM_MOVE = 10;
constexpr std::int32_t SINGLE_MOVE_DEPTH = 13;

MoveListEntry* RootList() { return MainSearchContext.root[-1].listEnd; }
int RootListSize() { return static_cast<int>(MainSearchContext.root->listEnd - RootList()); }
std::int32_t ScoreOf(const MoveListEntry& entry) { return static_cast<std::int32_t>(entry.score); }
void SetScore(MoveListEntry& entry, std::int32_t score) { entry.score = static_cast<std::uint32_t>(score); }
bool Stopped() { return (SearchStatus.load() & STATUS_STOPPED) != 0; }
std::uint32_t BudgetElapsed() { return platform::tick_count() - BudgetStartTick; }
bool WithinBonusBand(std::int32_t s) { return s >= -BONUS_BOUND && s <= BONUS_BOUND; }
// Also read by the move-now handler on the host's thread.
void SetRootMoveCount(int count) { std::atomic_ref<int>(RootMoveCount).store(count, std::memory_order_relaxed); }

// Removes root moves for which `drop` holds; the later moves move up.
template <class Drop>
void RemoveRootMoves(Drop drop) {
  PlyRecord* root = MainSearchContext.root;
  MoveListEntry* const first = root[-1].listEnd;
  MoveListEntry* kept = first;
  for (MoveListEntry* e = first; e < root->listEnd; ++e)
    if (!drop(e->move)) *kept++ = *e;
  root->listEnd = kept;
  SetRootMoveCount(static_cast<int>(kept - first));
}

void SetRootWindow(std::int32_t alpha, std::int32_t beta) {
  PlyRecord* root = MainSearchContext.root;
  Publish(root->alpha, alpha);
  Publish(root->beta, beta);
}

// The root list sorted by score with the bonuses moved along; the margin level for TimeShift.
int SortRootList() {
  std::uint32_t bonus[256];
  const int count = RootListSize();
  for (int i = 0; i < count; ++i) bonus[i] = static_cast<std::uint32_t>(RootMoveBonus[i]);
  const int level = SortRootMoves(bonus, BestScore);
  // The service thread reads the bonuses while the search runs.
  for (int i = 0; i < count; ++i) Publish(RootMoveBonus[i], static_cast<std::int32_t>(bonus[i]));
  return level;
}

// The line from a root move along the hash moves into PrincipalLine.
void CollectLineFromMove(EngineMove first) {
  PlyRecord* root = MainSearchContext.root;
  // The service thread copies the root while the search runs.
  const std::int8_t depth = root->depth;
  Publish(root->depth, 0x7f);
  PlyRecord* at = root;
  int ply = 0;
  for (EngineMove move = first; move != 0 && ply < PRINCIPAL_LINE_MOVES - 1;) {
    if (MakeAndTest(at, move) == ILLEGAL_POSITION) break;
    PrincipalLine[ply++] = move;
    ++at;
    if (at->ply > LINE_PLIES) break;
    const EngineMove hashed = ProbeHashMove(at);
    move = hashed != 0 ? TestPseudoLegal(at, hashed) : 0;
    if (move != 0 && OpponentKingAttacked(at) != 0) move = 0;
  }
  PrincipalLine[ply] = 0;
  Publish(root->depth, depth);
}

// The root move with the highest score (the first of equals) among the first `count` as the
// root's best move.
EngineMove PickBestRootMove(int count) {
  MoveListEntry* const list = RootList();
  if (count == 0) return 0;
  int best = 0;
  for (int i = 1; i < count; ++i)
    if (ScoreOf(list[i]) > ScoreOf(list[best])) best = i;
  Publish(MainSearchContext.root->bestMove, list[best].move);
  return list[best].move;
}

// Follows the hash moves from each legal root move, so that those entries are touched.
void RefreshRootHashLines() {
  PlyRecord* root = MainSearchContext.root;
  MoveListEntry* const list = RootList();
  const int count = RootListSize();
  for (int i = 0; i < count; ++i) {
    PlyRecord* at = root;
    EngineMove move = list[i].move;
    while (move != 0 && at->ply < HASH_LINE_PLIES) {
      if (MakeAndTest(at, move) == ILLEGAL_POSITION) break;
      ++at;
      const EngineMove hashed = ProbeHashMove(at);
      move = hashed != 0 ? TestPseudoLegal(at, hashed) : 0;
    }
  }
}

// The end of an iteration that searched every root move: the root's hash entry and the
// ordering reward of a quiet best move.
void FinishIteration(EngineMove best) {
  PlyRecord* root = MainSearchContext.root;
  if (best == 0) return;
  const std::int8_t depth = root->depth;
  if ((ProgressFlags.load() & PROGRESS_NO_LIMIT) != 0) Publish(root->depth, std::min(depth + 10, 126));
  StoreRootHash(root, best, BestScore);
  Publish(root->depth, depth);
  const PieceCode piece = root->board[MoveFrom(best)];
  const bool capture = (best & MARK_CAPTURE) != 0 || root->board[MoveTo(best)] != EMPTY;
  if (capture || (best & KIND_PROMOTE_QUEEN) != 0 || piece < WHITE_PAWN || piece > BLACK_KING ||
      root->checker != NOT_IN_CHECK)
    return;
  std::uint32_t& entry = QuietOrderTable[piece][MoveTo(best)];
  entry += ((65024 - entry) * static_cast<std::uint32_t>(root->depth)) >> 7;
}

// One root move searched at the window, the bonus and the repetition rule applied to its score.
struct RootResult {
  std::int32_t raw;     // the core's score, SEARCH_ABORTED on an abort
  std::int32_t scored;  // with the bonus, scaled for repetition
};

RootResult SearchOne(int index, EngineMove move, std::int32_t alpha, std::int32_t beta, std::int32_t bonus) {
  PlyRecord* root = MainSearchContext.root;
  RootMoveIndex.store(index);
  Publish(root->moveCount, std::min(index + 1, 255));
  SetRootWindow(alpha, beta);
  const std::int32_t raw = SearchRootMove(move);
  if (raw == SEARCH_ABORTED) return {raw, raw};
  std::int32_t s = raw;
  if (bonus != 0 && WithinBonusBand(s)) s += bonus;
  return {raw, ScaleForRepetition(s)};
}

// The zero window for a later root move at the bound `a`, or the full window.
void ZeroWindow(std::int32_t a, std::int32_t bonus, std::int32_t& alpha, std::int32_t& beta) {
  if (a >= MATE_BOUND) {
    alpha = MATE_BOUND - 2;
    beta = MATE_BOUND - 1;
  } else if (a <= -MATE_BOUND) {
    alpha = -FULL;
    beta = FULL;
  } else {
    alpha = WithinBonusBand(a) ? a - bonus : a;
    beta = alpha + 1;
  }
}

bool IsReportedLineMove(EngineMove move) {
  const MultiLineMessage& lines = OutputRecords().multiLine;
  const engineapi::InterfaceMove first = ToInterfaceMove(move);
  for (std::int32_t i = 0; i < lines.Count(); ++i)
    if (lines.Line(i).FirstMove() == first) return true;
  return false;
}

// Below normal from the third iteration on; every move-now pass asks again for the same level.
void LowerSearchThread() {
  engineapi::SectionLock::Scope scope(SearchThreadLock());
  SearchThreadHandle = 1;
  platform::lower_current_thread_priority();
}

}  // namespace

void ResetSearchCounters() {
  SelectiveDepthMax = 0;
  IterationDepth.store(0);
  BestLinePending = 0;
  SearchServiceLength.store(0);
  SearchServiceDepth.store(0);
  WorstLineScore = -32767;
  BestLineScore = 32767;
  Publish(MainSearchContext.nodes, 0);
  Publish(MainSearchContext.tablebaseHits, 0);
  for (EngineMove& entry : MainSearchContext.movePath) Publish(entry, 0xffffffffu);
  UpdateMaxTablebasePieces();
}

void PrepareRootMoves() {
  PlyRecord* root = MainSearchContext.root;
  const std::uint32_t rememberedFlags = root->flags;
  BuildRootMoves();
  std::fill(std::begin(RootMoveBonus), std::end(RootMoveBonus), 0);
  SetRootMoveCount(RootListSize());
  const int pawns = std::popcount(root->pieces[WHITE_PAWN] | root->pieces[BLACK_PAWN]);
  const int men = std::popcount(root->pieces[WHITE] | root->pieces[BLACK]);
  const int others = men - pawns - 2;
  if (pawns == 16 && others == 14) {
    std::uint32_t candidates[MAX_OPENING_CANDIDATES];
    const auto count = static_cast<std::uint32_t>(MatchOpeningTree(root->side, root->board, candidates));
    MoveListEntry* const list = RootList();
    for (std::uint32_t c = 0; c < count; ++c) {
      const std::int32_t bonus = OpeningBonus(candidates[c] >> 12);
      if (bonus == 0) continue;
      for (int i = 0; i < RootListSize(); ++i)
        if ((list[i].move & 0xfff) == (candidates[c] & 0xfff)) RootMoveBonus[i] = bonus;
    }
  }
  root->flags &= ~ROOT_SEARCH_BITS;
  NullMoveBase = (NullMoveSetting + 1) * 2;
  if (NullMoveSetting == 0 || (pawns <= 1 && others <= 2)) root->flags |= FLAG_NO_NULL;
  if ((root->flags & FLAG_NO_NULL) != (rememberedFlags & FLAG_NO_NULL) && !MainHashClean) {
    engineapi::SpinLockGuard guard(ServiceLock());
    ClearMainHash();
  }
  MainHashClean = false;
  if (root->reversible > 100) root->reversible = 100;
  MainAbortFlags[1] = 0;
  NodeCountdown = 0;
  Publish(MainSearchContext.nodes, 0);
  Publish(MainSearchContext.tablebaseHits, 0);
  ResetPlyStack();
  BestScore = -root->eval;
}

void CollectPrincipalLine() {
  // Only the moves this iteration has searched compete: the second entry still holds its score
  // of the previous iteration, and a first move that now scores below it would hand the line to
  // a move not yet searched at this depth, which keeps it even after it fails low.
  const int searched = std::min(RootMoveIndex.load() + 1, RootListSize());
  const EngineMove best = PickBestRootMove(searched);
  if (best == 0) return;
  MoveListEntry* const list = RootList();
  for (int i = 0; i < searched; ++i)
    if (list[i].move == best) BestScore = ScoreOf(list[i]);
  CollectLineFromMove(best);
}

namespace {

// What every iteration does first: the root's depth for the service thread, the first move
// marked as in progress. Returns the root record.
PlyRecord* BeginIteration(std::int32_t depth) {
  PlyRecord* const root = MainSearchContext.root;
  Publish(root->depth, 2 * depth);
  ProgressFlags.fetch_or(PROGRESS_FIRST_ROOT_MOVE);
  RootMoveIndex.store(0);
  return root;
}

// The root move an iteration takes up next, announced to the host.
EngineMove BeginRootMove(const MoveListEntry* list, int index) {
  const EngineMove move = list[index].move;
  RootMoveIndex.store(index);
  SendCurrentMove(move);
  return move;
}

}  // namespace

std::int32_t SearchIteration(std::int32_t depth) {
  if (Stopped()) return BestScore;
  PlyRecord* const root = BeginIteration(depth);
  std::int32_t rootBest = -FULL;
  MoveListEntry* const list = RootList();
  const int count = RootListSize();
  const std::int32_t L = LowerScoreBound;
  bool complete = true;
  for (int i = 0; i < count; ++i) {
    const EngineMove move = BeginRootMove(list, i);
    const std::int32_t b = RootMoveBonus[i];
    bool full = depth == 1;
    if (!full) full = L == -FULL ? i == 0 : i == 0 && BestScore >= L;
    std::int32_t alpha = -FULL, beta = FULL;
    if (!full) {
      std::int32_t a = rootBest;
      if (L > -FULL && a < L) a = L - 1;
      ZeroWindow(a, b, alpha, beta);
    }
    RootResult r = SearchOne(i, move, alpha, beta, b);
    if (r.raw == SEARCH_ABORTED) {
      complete = false;
      break;
    }
    SetScore(list[i], r.scored);
    ProgressFlags.fetch_and(~PROGRESS_FIRST_ROOT_MOVE);
    ReportRootScore(move, root[1].bestMove, r.scored);
    const bool failHigh = r.raw >= beta && beta < FULL;
    if (failHigh) {
      CollectPrincipalLine();
      ProgressFlags.fetch_or(PROGRESS_FIRST_ROOT_MOVE | PROGRESS_FAIL_HIGH);
      if (CheckTimeBudget(std::min(TimeLimit * 3 / 4, TargetTime * 3 / 2), TimeShift)) {
        complete = false;
        break;
      }
      r = SearchOne(i, move, alpha, FULL, b);
      if (r.raw == SEARCH_ABORTED) {
        complete = false;
        break;
      }
      SetScore(list[i], r.scored);
      ProgressFlags.fetch_and(~PROGRESS_FIRST_ROOT_MOVE);
      ReportRootScore(move, root[1].bestMove, r.scored);
      if (r.raw <= alpha) CollectPrincipalLine();
    }
    if (r.scored > rootBest) {
      rootBest = r.scored;
      CollectPrincipalLine();
      ReportBestLine();
    }
    // Later moves that merely equal the bound sort behind earlier ones.
    if (alpha != -FULL && !failHigh) SetScore(list[i], ScoreOf(list[i]) - 8 * i);
    ProgressFlags.fetch_and(~PROGRESS_FAIL_HIGH);
    if (i >= TIME_CHECK_FROM_MOVE && CheckTimeBudget(std::min(TimeLimit * 3 / 4, TargetTime * 2), TimeShift)) {
      complete = i + 1 == count;
      break;
    }
  }
  if ((ProgressFlags.load() & PROGRESS_FAIL_HIGH) != 0) ReportBestLine();
  SetRootWindow(-FULL, FULL);
  if (complete) FinishIteration(root->bestMove);
  return BestScore;
}

std::int32_t SearchIterationMultiLine(std::int32_t depth) {
  if (Stopped()) return BestScore;
  PlyRecord* const root = BeginIteration(depth);
  std::int32_t rootBest = -FULL;
  MoveListEntry* const list = RootList();
  const int count = RootListSize();
  const std::int32_t L = LowerScoreBound;
  bool complete = true;
  for (int i = 0; i < count; ++i) {
    const EngineMove move = BeginRootMove(list, i);
    const std::int32_t b = RootMoveBonus[i];
    std::int32_t alpha = -FULL, beta = FULL;
    if (depth > 1 && !IsReportedLineMove(move)) {
      std::int32_t t = WorstLineScore;
      if (LineMargin > 0) {
        t = std::max(rootBest - LineMargin - 1, -FULL);
        if (OutputRecords().multiLine.Count() >= LineCount && i >= LineCount) t = std::max(t, WorstLineScore);
      }
      if (L > -FULL && t < L) t = L - 1;
      alpha = WithinBonusBand(t) ? t - b : t;
      beta = alpha + 1;
    }
    // The bonus and the score each pass the repetition rule, then add up.
    RootMoveIndex.store(i);
    Publish(root->moveCount, std::min(i + 1, 255));
    SetRootWindow(alpha, beta);
    std::int32_t raw = SearchRootMove(move);
    if (raw == SEARCH_ABORTED) {
      complete = false;
      break;
    }
    std::int32_t s = ScaleForRepetition(raw);
    if (WithinBonusBand(s)) s += ScaleForRepetition(b);
    SetScore(list[i], s);
    ProgressFlags.fetch_and(~PROGRESS_FIRST_ROOT_MOVE);
    ReportRootScore(move, root[1].bestMove, s);
    const bool failHigh = raw >= beta && beta < FULL;
    bool openAboveAlpha = beta == FULL && raw > alpha;
    if (failHigh) {
      SetRootWindow(alpha, FULL);
      raw = SearchRootMove(move);
      if (raw == SEARCH_ABORTED) {
        complete = false;
        break;
      }
      s = ScaleForRepetition(raw);
      if (WithinBonusBand(s)) s += b;
      SetScore(list[i], s);
      openAboveAlpha = raw > alpha;
    }
    bool enters;
    if (LineMargin > 0) {
      enters = i == 0 || (s >= rootBest - LineMargin && openAboveAlpha);
      if (L > -FULL && s < L) enters = false;
    } else {
      enters = i < LineCount || s > WorstLineScore;
    }
    if (enters) {
      BestScore = s;
      Publish(root->bestMove, move);
      CollectLineFromMove(move);
      ReportBestLine();
    } else if (LineMargin > 0) {
      WithdrawLine(move);
    }
    rootBest = std::max(rootBest, s);
    BestScore = rootBest;
    if (depth > 1 && alpha != -FULL && !failHigh) SetScore(list[i], ScoreOf(list[i]) - 8 * i);
    if (i >= TIME_CHECK_FROM_MOVE && CheckTimeBudget(TargetTime * 2, TimeShift)) {
      complete = i + 1 == count;
      break;
    }
  }
  SetRootWindow(-FULL, FULL);
  // The best line of the iteration leads the hash entry and the reward.
  if (complete) FinishIteration(PickBestRootMove(RootListSize()));
  return BestScore;
}

void ExcludeRequestedMoves() {
  if (ExcludedRootMoves.count == 0 || RootMoveCount < 2) return;
  const auto excluded = [](EngineMove move) {
    for (int i = 0; i < ExcludedRootMoves.count; ++i)
      if ((move & 0xffff) == (ExcludedRootMoves.moves[i] & 0xffff)) return true;
    return false;
  };
  RemoveRootMoves(excluded);
  // Every move left out: the host's list is ignored.
  if (RootMoveCount == 0) PrepareRootMoves();
}

void ExcludeReportedMoves() {
  const int reported = ReportedMoves.count.load();
  if (reported > 0) {
    if (RootMoveCount <= 1 && reported <= 1) {
      ReportedMoves.count.store(0);
    } else {
      SortRootMoves(nullptr, BestScore);
      PrepareRootMoves();
      if (reported >= RootMoveCount || reported >= MAX_REPORTED_MOVES) {
        // Every move was reported: the next pass searches them all.
        ReportedMoves.count.store(0);
      } else {
        RemoveRootMoves([reported](EngineMove move) {
          for (int i = 0; i < reported; ++i)
            if ((move & 0xffff) == (ReportedMoves.moves[i] & 0xffff)) return true;
          return false;
        });
      }
    }
  }
}

bool RestartSearchRound() {
  SearchStartTick.store(platform::tick_count());
  PonderHitTick.store(0);
  ProgressFlags.store(0);
  BudgetStartTick = platform::tick_count();
  if (SearchRequests().RunningCancelled()) return false;
  const std::int32_t flags = SearchRequests().RunningFlags();
  ClearOutputRecords((flags & REQUEST_ROOT_SCORES) != 0);
  if ((flags & REQUEST_HISTORY) != 0) StartHistoryStatistics();
  if (SearchRequests().RunningCancelled()) return false;
  ResetSearchCounters();
  SearchRequests().BeginPass();
  SearchOutputRecords& out = OutputRecords();
  out.depth = engineapi::ProgressMessage{};
  engineapi::SendRecord(out.depth);
  out.statistics = engineapi::StatisticsRecord{};
  engineapi::SendRecord(out.statistics);
  out.currentMove = engineapi::CurrentMoveMessage{};
  engineapi::SendRecord(out.currentMove);
  SearchStatus.fetch_or(STATUS_SEARCHING);
  if (SearchRequests().RunningCancelled()) {
    SearchStatus.fetch_or(STATUS_STOPPED);
    return false;
  }
  return true;
}

void RunSearch() {
  HashGeneration.store(static_cast<std::uint8_t>((HashGeneration.load() + 1) & 7));
  BuildAgeTable();
  BudgetStartTick = platform::tick_count();
  if (RootRefused) return;
  PrepareRootMoves();
  RefreshRootHashLines();
  ExcludeRequestedMoves();
  IterationCount = 0;
  if (RootMoveCount == 0) return;
  ReportedMoves.count.store(0);
  for (;;) {
    ExcludeReportedMoves();
    // A pass that ends before it has a best move reports none, not the last pass's.
    PrincipalLine[0] = 0;
    std::int32_t mateDepth = -1;
    for (std::int32_t d = 1; d <= MaxDepth; ++d) {
      TimeShift = SortRootList();
      MoveListEntry* const list = RootList();
      for (int i = 2; i < RootListSize(); ++i) SetScore(list[i], -FULL);
      if (!Stopped()) {
        IterationDepth.store(d);
        SelectiveDepthMax = d;
        if (SearchMilliseconds() > DEPTH_MESSAGE_MS) {
          engineapi::ProgressMessage& message = OutputRecords().depth;
          message.depth = d;
          message.second = message.third = 0;
          engineapi::SendRecord(message);
        }
        for (EngineMove& entry : MainSearchContext.movePath) Publish(entry, 0xffffffffu);
      }
      IterationCount = d;
      if (d == 3) LowerSearchThread();
      if (LineCount > 1)
        SearchIterationMultiLine(d);
      else
        SearchIteration(d);
      FlushSearchOutput();
      if ((SearchMode.load() & MODE_TIMED) == 0 || Stopped()) break;
      IterationCount += 1;
      const std::uint32_t elapsed = BudgetElapsed();
      const std::uint32_t status = SearchStatus.load();
      const bool pondering = (status & STATUS_PONDERING) != 0;
      const auto overrun = [&] {
        return static_cast<std::uint64_t>(TimeLimit) < static_cast<std::uint64_t>(TimeShift + 2) * elapsed ||
               IterationCount > 7;
      };
      if (RootMoveCount <= 1 && (status & STATUS_NO_LIMIT) == 0) {
        if (d >= SINGLE_MOVE_DEPTH) break;
        const std::uint32_t share = (TargetTime / 10) >> TimeShift;
        if (share < elapsed && IterationCount > 1 && overrun()) {
          SearchStatus.fetch_or(STATUS_TIME_UP);
          if (!pondering) break;
        }
      }
      const bool mate = LineCount > 1 ? (WorstLineScore > MATE_BOUND && BestLineScore > MATE_BOUND) ||
                                            (WorstLineScore < -MATE_BOUND && BestLineScore < -MATE_BOUND)
                                      : BestScore > MATE_BOUND || BestScore < -MATE_BOUND;
      if (mate) {
        if ((d >= 7 && mateDepth == d - 1) || d >= 9) break;
        mateDepth = d;
      }
      if ((status & STATUS_NO_LIMIT) == 0) {
        const std::uint32_t budget = std::min(TimeLimit / 2, TargetTime / 2) >> TimeShift;
        if (budget < elapsed && IterationCount > 1 && overrun()) {
          SearchStatus.fetch_or(STATUS_TIME_UP);
          // While pondering the search goes on with the time marked as used up.
          if ((SearchStatus.load() & STATUS_PONDERING) == 0) break;
        }
      }
    }
    SearchStatus.fetch_or(STATUS_STOPPED);
    SendFinalOutput();
    // Taken here and nowhere else: a move now that comes from now on ends the next pass.
    if (MoveNowPending.exchange(0) == 0) return;
    const int reported = ReportedMoves.count.load();
    if (PrincipalLine[0] != 0 && reported < MAX_REPORTED_MOVES) {
      ReportedMoves.moves[reported] = PrincipalLine[0];
      ReportedMoves.count.store(reported + 1);
    }
    if (!RestartSearchRound()) {
      MoveNowPending.store(0);
      return;
    }
  }
}

}  // namespace zeltomax
