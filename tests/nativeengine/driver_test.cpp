// The search driver's parts that need no host: the time budget of the host's clocks (the
// worked cases, and clocks at or below zero), the opening tree's candidates and the root bonus,
// the output score, the best move of an iteration, move-now passes through the driver's loop,
// and the request set-up (en passant, boards refused, moves replayed, the
// tables cleared once per new position).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core_fixture.h"
#include "engineapi/archive.h"
#include "engineapi/message_channel.h"
#include "nativeengine/engine_commands.h"
#include "nativeengine/engine_records.h"
#include "nativeengine/engine_state.h"
#include "nativeengine/make_move.h"
#include "nativeengine/move_generation.h"
#include "nativeengine/opening_tree.h"
#include "nativeengine/ply_stack.h"
#include "nativeengine/request_setup.h"
#include "nativeengine/root_setup.h"
#include "nativeengine/search_driver.h"
#include "nativeengine/search_output.h"
#include "nativeengine/search_poll.h"
#include "nativeengine/search_request_queue.h"
#include "nativeengine/search_state.h"
#include "nativeengine/time_allocation.h"
#include "platform/tick_count.h"
#include "position_setup.h"
#include "search_walk.h"

namespace zeltomax {
namespace {

using test::Mv;

const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

// ---- Time budget

struct ClockCase {
  const char* name;
  std::int32_t c0, c1, c2, c6, c7, t4;
  std::uint32_t target, maximum;
};

engineapi::TimeControl Clock(const ClockCase& c) {
  engineapi::TimeControl time;
  auto& v = time.clocks[0].values;
  v[0] = c.c0;
  v[1] = c.c1;
  v[2] = c.c2;
  v[6] = c.c6;
  v[7] = c.c7;
  time.values[3] = 0x01;
  time.values[4] = c.t4;
  return time;
}

TEST(TimeBudget, WorkedCasesAndClocksAtOrBelowZero) {
  const ClockCase cases[] = {
      {"60 s for 40 moves", 6000, 0, 40, 0, 0, 0, 2343, 7029},
      {"sudden death 300 s", 30000, 0, 32767, 0, 0, 0, 12739, 38217},
      {"sudden death 300 s, the longer share", 30000, 0, 32767, 0, 0, 1, 12891, 38673},
      {"sudden death 300 s + 2 s", 30000, 200, 32767, 0, 0, 0, 30720, 92160},
      {"sudden death 1 s", 100, 0, 32767, 0, 0, 0, 43, 129},
      {"one move to go with 10 s", 1000, 0, 1, 0, 0, 0, 4250, 4250},
      // The per-move share of a clock at or below zero with an increment comes out 0 or less:
      // the smallest budget, no division by it.
      {"share 0", -40, 10, 5, 0, 0, 0, MIN_TARGET_MS, MIN_MAXIMUM_MS},
      {"share below 0", -1000, 1, 5, 0, 0, 0, MIN_TARGET_MS, MIN_MAXIMUM_MS},
      {"empty sudden-death clock", 0, 0, 32767, 0, 0, 0, 43, MIN_MAXIMUM_MS},
      {"empty clock, 40 moves", 0, 0, 40, 0, 0, 0, MIN_TARGET_MS, MIN_MAXIMUM_MS},
      {"no moves to go", 500, 0, 0, 0, 0, 0, MIN_TARGET_MS, MIN_MAXIMUM_MS},
      {"tiny clock with an increment", 1, 1, 3, 0, 0, 0, MIN_TARGET_MS, MIN_MAXIMUM_MS},
  };
  for (const ClockCase& c : cases) {
    const TimeBudget budget = ComputeTimeBudget(Clock(c));
    EXPECT_EQ(budget.target, c.target) << c.name;
    EXPECT_EQ(budget.maximum, c.maximum) << c.name;
    EXPECT_EQ(budget.maxDepth, MAX_SEARCH_DEPTH) << c.name;
    EXPECT_FALSE(budget.noLimit) << c.name;
  }
}

TEST(TimeBudget, WithoutAClock) {
  engineapi::TimeControl time;
  time.values[3] = 0x02;
  time.values[1] = 7;
  TimeBudget budget = ComputeTimeBudget(time);
  EXPECT_EQ(budget.maxDepth, 7);
  EXPECT_EQ(budget.target, MIN_TARGET_MS);
  EXPECT_EQ(budget.maximum, MIN_MAXIMUM_MS);
  EXPECT_TRUE(budget.noLimit);
  EXPECT_FALSE(budget.drawScoreZero);
  time.values[1] = 99;
  EXPECT_EQ(ComputeTimeBudget(time).maxDepth, MAX_SEARCH_DEPTH);
  time.values[3] = 0x04;  // infinite
  budget = ComputeTimeBudget(time);
  EXPECT_TRUE(budget.noLimit);
  EXPECT_TRUE(budget.drawScoreZero);
  EXPECT_EQ(budget.maxDepth, MAX_SEARCH_DEPTH);
}

// ---- Opening tree

std::string SquareText(int square) { return {static_cast<char>('a' + FileOf(square)), static_cast<char>('1' + RankOf(square))}; }

// The candidates "e2e4:1" for a position reached from FEN and moves.
std::vector<std::string> Candidates(const char* fen, std::uint64_t* answer = nullptr) {
  const PlyRecord* root = test::Root(fen);
  std::uint32_t out[MAX_OPENING_CANDIDATES];
  const std::uint64_t result = MatchOpeningTree(root->side, root->board, out);
  if (answer) *answer = result;
  std::vector<std::string> text;
  for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(result); ++i)
    text.push_back(SquareText(out[i] & 63) + SquareText((out[i] >> 6) & 63) + ':' + std::to_string(out[i] >> 12));
  std::sort(text.begin(), text.end());
  return text;
}

TEST(OpeningTree, CandidatesOfTheFiveLines) {
  using V = std::vector<std::string>;
  const std::pair<const char*, V> cases[] = {
      {START, V{"d2d4:1", "e2e4:1"}},
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -", V{"c7c5:1", "e7e5:1"}},
      {"rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq -", V{"d7d5:2", "g8f6:4"}},
      {"rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq -", V{"g1f3:2"}},
      {"rnbqkbnr/ppp1pppp/8/3p4/3P4/8/PPP1PPPP/RNBQKBNR w KQkq -", V{"c2c4:2", "g1f3:2"}},
      {"rnbqkbnr/pp1ppppp/8/2p5/4P3/8/PPPP1PPP/RNBQKBNR w KQkq -", V{"g1f3:2"}},
      // A line's end, a move the tree does not know, and the side to move not the tree's.
      {"rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq -", V{}},
      {"rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R b KQkq -", V{}},
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq -", V{}},
      // Colours reversed: black has played ...e5 and white is to move, as after 1.e4 with
      // the board turned; the tree's replies come back rank-mirrored.
      {"rnbqkbnr/pppp1ppp/8/4p3/8/8/PPPPPPPP/RNBQKBNR w KQkq -", V{"c2c4:1", "e2e4:1"}},
  };
  for (const auto& [fen, expected] : cases) EXPECT_EQ(Candidates(fen), expected) << fen;
  std::uint64_t answer = 0;
  EXPECT_EQ(Candidates("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPP1/RNBQKBNR w KQkq -", &answer), V{});
  EXPECT_EQ(answer, std::uint64_t{31} << 32) << "31 men: the men count, no candidates";
  Candidates(START, &answer);
  EXPECT_EQ(answer, std::uint64_t{2} << 32 | 2);
}

std::int32_t BonusOf(EngineMove move) {
  const PlyRecord* root = MainSearchContext.root;
  const MoveListEntry* list = root[-1].listEnd;
  for (int i = 0; i < RootMoveCount; ++i)
    if ((list[i].move & 0xfff) == (move & 0xfff)) return RootMoveBonus[i];
  ADD_FAILURE() << "no root move " << move;
  return -1;
}

TEST(OpeningTree, RootBonusOnlyWithAllMen) {
  test::Root(START);
  PrepareRootMoves();
  ASSERT_EQ(RootMoveCount, 20);
  EXPECT_EQ(BonusOf(Mv("e2e4", KIND_DOUBLE_PUSH)), 16);
  EXPECT_EQ(BonusOf(Mv("d2d4", KIND_DOUBLE_PUSH)), 16);
  EXPECT_EQ(BonusOf(Mv("g1f3")), 0);
  test::Root("rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq -");
  PrepareRootMoves();
  EXPECT_EQ(BonusOf(Mv("d7d5", KIND_DOUBLE_PUSH)), 8);
  EXPECT_EQ(BonusOf(Mv("g8f6")), 0) << "code 4 gives nothing";
  test::Root("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPP1/RNBQKBNR w KQkq -");
  PrepareRootMoves();
  EXPECT_EQ(BonusOf(Mv("e2e4", KIND_DOUBLE_PUSH)), 0) << "31 men";
}

// ---- Best move of an iteration

// The second root entry enters an iteration with its score of the previous one. When the first
// move now scores below that, the line must stay with the first move: the second has not been
// searched at this depth, and once it fails low nothing would take the line from it again.
TEST(SearchIteration, TheSecondMovesOldScoreDoesNotTakeTheLine) {
  struct Case {
    const char* fen;
    const char* sound;    // searched first
    const char* blunder;  // second, with a high score left from an earlier iteration
  };
  const Case cases[] = {
      {"4k3/8/8/3q4/8/8/3R4/4K3 w - -", "d2d5", "e1f1"},                      // the queen left en prise
      {"r3k2r/ppp2ppp/2n5/3q4/8/2N5/PPP2PPP/R2QK2R w KQkq -", "c3d5", "d1d5"},  // knight or queen takes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fen);
    PlyRecord* root = test::Root(c.fen);
    zeltomax_tool::ClearSearchTables();
    zeltomax_tool::BeginSearch();
    MoveListEntry* const list = root[-1].listEnd;
    const int count = static_cast<int>(root->listEnd - list);
    const EngineMove sound = TestPseudoLegal(root, test::Mv(c.sound));
    const EngineMove blunder = TestPseudoLegal(root, test::Mv(c.blunder));
    ASSERT_NE(sound, 0u);
    ASSERT_NE(blunder, 0u);
    // The list as an iteration finds it after the sort: the two moves first with their old
    // scores (the blunder's far above anything the position holds), the rest at -32767.
    const auto same = [](EngineMove a, EngineMove b) { return (a & 0xffff) == (b & 0xffff); };
    const auto arrange = [&] {
      std::stable_partition(list, list + count, [&](const MoveListEntry& e) { return same(e.move, sound); });
      std::stable_partition(list + 1, list + count, [&](const MoveListEntry& e) { return same(e.move, blunder); });
      list[0].score = 0;
      list[1].score = 20000;
      for (int i = 2; i < count; ++i) list[i].score = static_cast<std::uint32_t>(-32767);
    };
    for (int depth = 2; depth <= 4; ++depth) {
      SCOPED_TRACE(depth);
      arrange();
      ASSERT_TRUE(same(list[0].move, sound) && same(list[1].move, blunder));
      IterationDepth.store(depth);
      IterationCount = depth;
      const std::int32_t best = SearchIteration(depth);
      EXPECT_FALSE(same(root->bestMove, blunder));
      EXPECT_FALSE(same(PrincipalLine[0], blunder));
      EXPECT_TRUE(same(PrincipalLine[0], root->bestMove));
      EXPECT_LT(best, 20000) << "the old score must not be reported";
      EXPECT_GT(best, 0) << "the sound move wins material";
    }
  }
}

// ---- Output score

TEST(OutputScore, HundredthsMatesAndNeverZero) {
  struct Case {
    std::int32_t score, value, kind;
  };
  const Case cases[] = {
      {0, 0, 1},      {1, 1, 1},        {-1, -1, 1},       {224, 100, 1},     {-224, -100, 1},
      {112, 50, 1},   {-335, -150, 1},  {32766, 1, 2},     {32767 - 5, 5, 2}, {-32766, -1, 2},
      {-32767 + 7, -7, 2},
  };
  for (const Case& c : cases) {
    const engineapi::ScoreRecord record = ToOutputScore(c.score);
    EXPECT_EQ(record.value, c.value) << c.score;
    EXPECT_EQ(record.kind, c.kind) << c.score;
  }
}

// ---- Root-score lines

// Every line of the root moves' scores holds two moves: the root move and the reply found for
// it, the all-zero move when none was (the move mates, or the search of it found no reply).
TEST(RootScoreLines, EveryLineHoldsTheMoveAndItsReply) {
  test::Root(START);
  engineapi::SearchRequest request;
  request.time.values[4] = REQUEST_ROOT_SCORES;
  EnqueueSearchRequest(request);
  ASSERT_NE(SearchRequests().TakeNext(), nullptr);
  ClearOutputRecords(true);
  IterationDepth.store(9);
  ReportRootScore(Mv("g1f3"), Mv("g8f6"), 100);
  ReportRootScore(Mv("e2e4", KIND_DOUBLE_PUSH), 0, 50);
  const RootScoreMessage& lines = OutputRecords().rootScores;
  ASSERT_EQ(lines.Count(), 2);
  for (std::int32_t i = 0; i < lines.Count(); ++i) {
    const std::vector<std::int32_t>& moves = lines.Line(i).moves.values;
    ASSERT_EQ(moves.size(), 2u) << i;
    const bool noReply = engineapi::InterfaceMove::FromWord(moves[0]) == ToInterfaceMove(Mv("e2e4"));
    EXPECT_EQ(engineapi::InterfaceMove::FromWord(moves[1]) == engineapi::InterfaceMove{}, noReply) << i;
  }
  SearchRequests().FinishRunning();
}

// ---- Move-now passes

// The queue's turns left before the ponder hit is sent (on the restarting thread, just before
// it takes the queue's lock); -1 and below: sent already.
int turnsBeforeHit = -1;
void PonderHitAtTurn() {
  if (turnsBeforeHit-- == 0) CmdPonderHit(nullptr, nullptr);
}

// A ponder hit may come at any moment while a move-now pass restarts a pondering request;
// wherever it comes, the pass that follows stops as soon as its budget is used up.
TEST(MoveNowPass, APonderHitAroundTheRestartIsNeverLost) {
  test::Root(START);
  engineapi::SearchRequest request;
  request.time.values[2] = 1;     // ponders
  request.time.values[3] = 0x01;  // on the clock
  struct HookScope {
    HookScope() { SetQueueLockHook(PonderHitAtTurn); }
    ~HookScope() { SetQueueLockHook(nullptr); }
  } hook;
  for (int turn = 0; turn < 16; ++turn) {
    EnqueueSearchRequest(request);
    ASSERT_NE(SearchRequests().TakeNext(), nullptr);
    ResetSearchState();
    turnsBeforeHit = turn;
    ASSERT_TRUE(RestartSearchRound());
    if (turnsBeforeHit >= 0) {  // the restart took fewer turns: the hit comes after it
      turnsBeforeHit = -1;
      CmdPonderHit(nullptr, nullptr);
    }
    TargetTime = TimeLimit = MIN_TARGET_MS;
    BudgetStartTick = platform::tick_count() - 10 * TimeLimit;
    IterationCount = 8;
    EXPECT_EQ(PollTime(), SEARCH_ABORTED) << "the ponder hit before the restart's turn " << turn << " was lost";
    SearchRequests().FinishRunning();
  }
  SearchStatus.store(0);
  MainAbortFlags[1] = 0;
}

// The driver's own loop (RunSearch) over a pondering request, with a move now at chosen turns
// of the queue's lock (the hook runs on the search thread before it takes the lock): what the
// loop did is read from those turns and from what it sent.

// Each restart of a pass sends the zeroed current-move record, which a search sends otherwise
// only from depth 12: the restarts as a host counts them.
int restartsSent = 0;
std::int32_t CountRestarts(std::int32_t, engineapi::BytePair* block) {
  engineapi::Archive archive;
  archive.LoadBytes(block->data, block->length);
  if (!archive.BeginChunk()) return 0;
  const std::int32_t records = archive.ReadInt32();
  for (std::int32_t i = 0; i < records; ++i) {
    const std::int32_t start = archive.Position();
    archive.BeginChunk();
    if (archive.ReadInt32() == engineapi::CurrentMoveMessage::CODE) ++restartsSent;
    archive.SetPosition(start);
    archive.BeginChunk();
    archive.EndChunk();
  }
  return 0;
}

// One turn of the queue's lock: the restarts sent so far and the iteration depth.
struct Turn {
  int restarts;
  std::int32_t depth;
};
std::vector<Turn> turns;
int secondMoveNowAt = -1;
bool inTurnHook = false;

// Turn 0, the first pass's first iteration: a move now, and a ponder hit at once after it. Turn
// `secondMoveNowAt`: another move now.
void MoveNowTurns() {
  if (inTurnHook) return;  // the handlers' own turns
  inTurnHook = true;
  const int turn = static_cast<int>(turns.size());
  turns.push_back({restartsSent, IterationDepth.load()});
  if (turn == 0) {
    CmdMoveNow(nullptr, nullptr);
    CmdPonderHit(nullptr, nullptr);
  } else if (turn == secondMoveNowAt) {
    CmdMoveNow(nullptr, nullptr);
  }
  inTurnHook = false;
}

constexpr std::int32_t PASS_DEPTH = 2;

// A pondering request on the clock (no time check ends a pass, only the mode words and the
// depth) searched by RunSearch, the second move now at `turn`.
void SearchWithMoveNows(int turn) {
  test::Root(START);
  engineapi::SearchRequest request;
  request.time.values[2] = 1;     // ponders
  request.time.values[3] = 0x01;  // on the clock
  EnqueueSearchRequest(request);
  ASSERT_NE(SearchRequests().TakeNext(), nullptr);
  ResetSearchState();
  ClearOutputRecords(false);
  TimeLimit = TargetTime = 1u << 30;
  MaxDepth = PASS_DEPTH;
  LineCount = 1;
  LineMargin = 0;
  LowerScoreBound = -32767;
  ResetSearchCounters();
  SearchStatus.fetch_or(STATUS_SEARCHING);
  turns.clear();
  restartsSent = 0;
  secondMoveNowAt = turn;
  SetQueueLockHook(MoveNowTurns);
  RunSearch();
  SetQueueLockHook(nullptr);
  SearchRequests().FinishRunning();
}

// The deepest iteration of each pass, from the turns of its iterations' ends.
std::vector<std::int32_t> DeepestByPass() {
  std::vector<std::int32_t> deepest(static_cast<std::size_t>(restartsSent) + 1, 0);
  for (const Turn& t : turns) {
    std::int32_t& pass = deepest.at(static_cast<std::size_t>(t.restarts));
    if (t.depth > 0) pass = std::max(pass, t.depth);
  }
  return deepest;
}

// A move now ends the pass that runs when it comes, also when a ponder hit follows at once; one
// that comes at any turn while a pass restarts ends the next pass in its first iteration; every
// move now is followed by a pass of its own, and the last pass, with none, runs to its depth.
TEST(MoveNowPass, AMoveNowBeforeAPonderHitOrAroundTheRestartIsNeverLost) {
  engineapi::LibraryChannel().InstallCallback({reinterpret_cast<std::uintptr_t>(&CountRestarts), 0});
  int duringRestart = 0, inNextPass = 0;
  for (int turn = 1; turn < 64; ++turn) {
    SCOPED_TRACE(turn);
    SearchWithMoveNows(turn);
    ASSERT_FALSE(turns.empty());
    EXPECT_EQ(turns[0].restarts, 0);
    EXPECT_EQ(turns[0].depth, 1) << "the first turn is the end of the first iteration";
    if (static_cast<int>(turns.size()) <= turn) {
      // Past the next pass's last turn: no second move now, and that pass runs to its depth.
      EXPECT_EQ(restartsSent, 1);
      EXPECT_EQ(DeepestByPass(), (std::vector<std::int32_t>{1, PASS_DEPTH}));
      break;
    }
    // The first pass ends at turn 0: a later turn before the restart's records, or after the
    // restart's reset of the depth, comes while the pass restarts.
    const Turn at = turns[static_cast<std::size_t>(turn)];
    const bool whileRestarting = at.restarts == 0 || at.depth == 0;
    (whileRestarting ? duringRestart : inNextPass) += 1;
    EXPECT_EQ(restartsSent, 2) << "a pass after each move now";
    EXPECT_EQ(DeepestByPass(), (std::vector<std::int32_t>{1, whileRestarting ? 1 : at.depth, PASS_DEPTH}))
        << "the deepest iteration of each pass";
    EXPECT_EQ(MoveNowPending.load(), 0);
  }
  EXPECT_GT(duringRestart, 0);
  EXPECT_EQ(inNextPass, PASS_DEPTH) << "a move now at the end of each iteration of the next pass";
  engineapi::LibraryChannel().InstallCallback({});
  MoveNowPending.store(0);
  SearchStatus.store(0);
  MainAbortFlags[1] = 0;
}

// ---- Request set-up

engineapi::SearchPosition Request(const char* fen, std::vector<const char*> moves = {}) {
  engineapi::SearchPosition request;
  std::string error;
  EXPECT_TRUE(zeltomax_tool::ReadFen(fen, request.position, &error) || std::string(fen).find("K") != std::string::npos)
      << fen << error;
  for (const char* m : moves) {
    engineapi::InterfaceMove move;
    move.from = static_cast<std::uint8_t>(test::Sq(std::string_view(m, 2)));
    move.to = static_cast<std::uint8_t>(test::Sq(std::string_view(m + 2, 2)));
    request.moves.values.push_back(move.ToWord());
  }
  return request;
}

TEST(RequestSetup, EnPassantSquareOnlyWhereItCanBeOne) {
  test::StartCore();
  struct Case {
    const char* fen;
    bool kept;
  };
  const Case cases[] = {
      {"rnbqkbnr/ppppp1pp/8/4Pp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6", true},
      {"rnbqkbnr/ppppp1pp/8/5p2/8/8/PPPPPPPP/RNBQKBNR w KQkq f6", false},   // no pawn beside
      {"rnbqkbnr/ppppp1pp/8/4Pp2/8/8/PPPP1PPP/RNBQKBNR w KQkq e6", false},  // no pawn just past e6
      {"rnbqkbnr/ppppp1pp/8/4Pp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f3", false},  // the wrong rank
      {"rnbqkbnN/ppppp1pp/8/4Pp2/8/8/PPPP1PPP/RNBQKB1R w KQq f6", true},
      {"rnbqkbnr/pppppNpp/8/4Pp2/8/8/PPPP1PPP/RNBQKB1R w KQkq f6", false},  // its start square taken
      {"rnbqkbnr/pppp1ppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3", true},
  };
  for (const Case& c : cases) {
    engineapi::PositionRecord position;
    std::string error;
    ASSERT_TRUE(zeltomax_tool::ReadFen(c.fen, position, &error)) << c.fen << error;
    ASSERT_TRUE(SetRootFromBoard(position)) << c.fen;
    const PlyRecord* root = MainSearchContext.root;
    EXPECT_EQ((root->flags & FLAG_EN_PASSANT) != 0, c.kept) << c.fen;
    if (c.kept) {
      const int t = position.enPassant;
      EXPECT_EQ(root->move, MakeEngineMove(t ^ 3, t ^ 1, KIND_DOUBLE_PUSH)) << c.fen;
    }
  }
}

TEST(RequestSetup, BoardsThatAreNoPositionAreRefused) {
  test::StartCore();
  struct Case {
    const char* fen;
    std::vector<const char*> moves;  // "a1a1": a null move
    bool refused;
    const char* what;
  };
  const Case cases[] = {
      {"rnbqkbnP/pppppppp/8/8/8/8/PPPPPPP1/RNBQKBNR w KQq -", {}, true, "a pawn on the last rank"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBpKBNR w KQkq -", {}, true, "and on the first"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNK w Qkq -", {}, true, "two white kings"},
      {"rnbq1bnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQ -", {}, true, "no black king"},
      {"4k3/8/8/8/8/8/4R3/4K3 w - -", {}, true, "the side not to move in check"},
      {"4k3/8/8/8/8/8/4R3/4K3 b - -", {}, false, "the side to move may be in check"},
      // A null move made in check would leave a king that can be taken.
      {"4k3/8/8/8/8/8/4R3/4K3 b - -", {"a1a1"}, true, "a null move in check"},
      {START, {"e2e4", "f7f6", "d1h5", "a1a1", "e8f7"}, true, "a null move in check after moves"},
      {START, {"e2e4", "a1a1", "e4e5"}, false, "a null move out of check"},
  };
  for (const Case& c : cases) {
    engineapi::SearchPosition request = Request(START, c.moves);
    std::string error;
    zeltomax_tool::ReadFen(c.fen, request.position, &error);
    // ReadFen itself refuses wrong king counts: the host's record is built by hand then.
    request.position.flags = engineapi::PositionRecord::HAS_POSITION;
    ResetSearchState();
    SetupRequestPosition(request);
    EXPECT_EQ(RootRefused, c.refused) << c.what << ": " << c.fen;
  }
}

// A root move's score is halved when the position it leads to occurred once before in the
// game; a move to a new position keeps its score, however long the reversible run.
TEST(RequestSetup, RepetitionHalvesTheScoreOfAMoveBackToAnEarlierPosition) {
  test::StartCore();
  ResetSearchState();
  SetupRequestPosition(Request(START, {"g1f3", "g8f6", "f3g1", "f6g8"}));
  PlyRecord* root = MainSearchContext.root;
  ASSERT_EQ(root->reversible, 4);
  ASSERT_NE(MakeAndTest(root, Mv("g1f3")), ILLEGAL_POSITION);
  EXPECT_EQ(ScaleForRepetition(100), 50) << "after Nf3 again: the position of move one";
  EXPECT_EQ(ScaleForRepetition(-100), -50);
  ASSERT_NE(MakeAndTest(root, Mv("b1c3")), ILLEGAL_POSITION);
  EXPECT_EQ(ScaleForRepetition(100), 100) << "a new position";
  ASSERT_NE(MakeAndTest(root, Mv("e2e4", KIND_DOUBLE_PUSH)), ILLEGAL_POSITION);
  EXPECT_EQ(ScaleForRepetition(100), 100) << "a pawn move starts the run anew";
}

TEST(RequestSetup, MovesReplayedIllegalOnesSkippedTablesClearedOncePerPosition) {
  test::StartCore();
  ResetSearchState();
  // Another position first, so the start position is new whatever ran before in this process.
  SetupRequestPosition(Request("4k3/8/8/8/8/8/8/4K2R w K -"));
  TablesClean = 0;
  SetupRequestPosition(Request(START, {"e2e4", "e2e4", "e7e5", "g1f3", "b8c6", "f1c4", "g8f6", "e1g1"}));
  const PlyRecord* root = MainSearchContext.root;
  EXPECT_EQ(TablesClean, 1) << "a new position clears the tables";
  EXPECT_EQ(root->side, BLACK);
  EXPECT_EQ(root->board[test::Sq("g1")], WHITE_KING) << "castled from a plain king move";
  EXPECT_EQ(root->board[test::Sq("f1")], WHITE_ROOK);
  EXPECT_EQ(root->board[test::Sq("e4")], WHITE_PAWN);
  EXPECT_EQ(root->board[test::Sq("c6")], BLACK_KNIGHT);
  EXPECT_EQ(root->flags & (FLAG_WHITE_SHORT | FLAG_WHITE_LONG), 0u);
  TablesClean = 0;
  SetupRequestPosition(Request(START, {"d2d4"}));
  EXPECT_EQ(TablesClean, 0) << "the same position with other moves clears nothing";
  SetupRequestPosition(Request("4k3/8/8/8/8/8/8/4K2R w K -"));
  EXPECT_EQ(TablesClean, 1);
  // A promotion's piece comes with the move.
  engineapi::SearchPosition promotion = Request("8/4P2k/8/8/8/8/8/4K3 w - -");
  engineapi::InterfaceMove move{static_cast<std::uint8_t>(test::Sq("e7")), static_cast<std::uint8_t>(test::Sq("e8")),
                                engineapi::InterfaceMove::PROMOTION, 3};
  promotion.moves.values.push_back(move.ToWord());
  SetupRequestPosition(promotion);
  EXPECT_EQ(MainSearchContext.root->board[test::Sq("e8")], WHITE_KNIGHT);
}

}  // namespace
}  // namespace zeltomax
