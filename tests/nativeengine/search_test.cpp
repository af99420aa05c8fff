// The search core's rules at single nodes: the reduction table as given, the edge cases of the
// node kinds (stalemates, mate scores, unreduced checks, aborts, ponder hits, the null move,
// quiescence evasions), the time poll, the cut-off bookkeeping, the tablebase probe through a
// stand-in ProbeFunction, and the faults mended on the way: the ply limit, the reduction row
// clamp and depths held in bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "nativeengine/evaluation.h"
#include "nativeengine/hash_tables.h"
#include "nativeengine/make_move.h"
#include "nativeengine/move_generation.h"
#include "nativeengine/move_ordering.h"
#include "nativeengine/ply_stack.h"
#include "nativeengine/position_keys.h"
#include "nativeengine/search.h"
#include "nativeengine/search_history.h"
#include "nativeengine/search_nodes.h"
#include "nativeengine/search_probe.h"
#include "nativeengine/search_reductions.h"
#include "nativeengine/search_state.h"
#include "nativetablebases/probe_function.h"
#include "platform/tick_count.h"
#include "search_walk.h"

namespace zeltomax {
namespace {

using test::Mv;

// The root of `fen` from fresh tables, with the driver's words of a search without a time limit.
PlyRecord* SearchRoot(std::string_view fen) {
  // Root sets the position up first; the tables are cleared before BeginSearch, so no bound,
  // killer or history entry left by an earlier case reaches this search.
  PlyRecord* root = test::Root(fen);
  zeltomax_tool::ClearSearchTables();
  zeltomax_tool::BeginSearch();
  return root;
}

// Searches one root move as the whole search would: the window and depth go on the root, and
// TestPseudoLegal turns the bare from/to word into the full move word the engine uses, or 0 if the
// move is not pseudo-legal, which the check below reports. The score is from the root side's view,
// so a move that mates at once gives 32766.
std::int32_t SearchMove(PlyRecord* root, EngineMove move, std::int32_t alpha, std::int32_t beta, int depth) {
  SetWindow(root, alpha, beta);
  // The depth is held in a signed byte, so callers keep it within 127.
  root->depth = static_cast<std::int8_t>(depth);
  // Counted as the first move; every given row below holds a reduction of 0 at move number 1.
  root->moveCount = 1;
  const EngineMove full = TestPseudoLegal(root, move);
  EXPECT_NE(full, 0u);
  return SearchRootMove(full);
}

// ---- ReductionTable

// The rows the table is built on, read from their description: {move number from which, reduction}.
struct GivenRow {
  int row;
  // Each pair sets the expected reduction from that move number on; moves before the first pair
  // expect 0. For row 4, move 9 passes the step at 4 but not the one at 10, so it expects 2.
  std::vector<std::pair<int, int>> steps;
};
// Rows 0 and 1 never reduce. Rows not listed are checked only by the growth rule in the test
// below.
const GivenRow GIVEN_ROWS[] = {
    {0, {}},
    {1, {}},
    {2, {{10, 2}}},
    {4, {{4, 2}, {10, 3}, {27, 4}}},
    {8, {{4, 2}, {6, 3}, {10, 4}, {19, 5}, {38, 6}}},
    {16, {{3, 2}, {4, 3}, {7, 4}, {10, 5}, {16, 6}, {27, 7}, {46, 8}}},
    {32, {{3, 2}, {4, 3}, {5, 4}, {7, 5}, {10, 6}, {15, 7}, {22, 8}, {33, 9}}},
    {63, {{3, 2}, {4, 4}, {6, 5}, {8, 6}, {10, 7}, {14, 8}, {20, 9}}},
};

// Column 0 is left out of both loops, so only move numbers from 1 are checked.
TEST(ReductionTable, HoldsTheGivenRowsAndGrowsAlongRowsAndColumns) {
  for (const GivenRow& given : GIVEN_ROWS) {
    for (int move = 1; move < REDUCTION_MOVES; ++move) {
      int expected = 0;
      // The steps ascend, so the last one reached wins: row 8 at move 7 passes 4 and 6 but not 10
      // and expects 3.
      for (const auto& [from, value] : given.steps)
        if (move >= from) expected = value;
      EXPECT_EQ(ReductionTable[given.row][move], expected) << "row " << given.row << " move " << move;
    }
  }
  // Every row, listed or not, must never shrink toward later moves or toward deeper rows.
  for (int row = 0; row < REDUCTION_ROWS; ++row)
    for (int move = 1; move < REDUCTION_MOVES; ++move) {
      if (move > 1) {
        EXPECT_GE(ReductionTable[row][move], ReductionTable[row][move - 1]) << row << "/" << move;
      }
      if (row > 0) {
        EXPECT_GE(ReductionTable[row][move], ReductionTable[row - 1][move]) << row << "/" << move;
      }
    }
}

TEST(ReductionTable, RowAndMoveNumberAreClampedIntoTheTable) {
  // Row (depth + 2) / 2 is 64 for a child depth of 126 (the deepest root depths): row 63.
  for (int depth : {124, 126, 127, 200}) EXPECT_EQ(LateMoveReduction(depth, 20), ReductionTable[63][20]) << depth;
  // Depth 30 selects row (30 + 2) / 2 = 16; move numbers from 63 up all read column 63.
  EXPECT_EQ(LateMoveReduction(30, 63), ReductionTable[16][63]);
  EXPECT_EQ(LateMoveReduction(30, 64), ReductionTable[16][63]);
  EXPECT_EQ(LateMoveReduction(30, 250), ReductionTable[16][63]);
  // A negative depth gives no reduction at all.
  EXPECT_EQ(LateMoveReduction(-5, 40), 0);
  // Row (14 + 2) / 2 = 8; depth 15 gives 17 / 2, which integer division also makes 8.
  EXPECT_EQ(LateMoveReduction(14, 10), ReductionTable[8][10]);
  EXPECT_EQ(LateMoveReduction(15, 10), ReductionTable[8][10]);  // rounded down
}

// The margin grows by 128 for every two depths: depth 7 gives 3 * 128 = 384. Depths 0 and 1 are
// not checked.
TEST(RazorMargins, ByDepth) {
  const int expected[] = {0, 0, 128, 128, 256, 256, 384, 384, 512};
  for (int depth = 2; depth <= 8; ++depth) EXPECT_EQ(RazorMargin(depth), expected[depth]) << depth;
}

// ---- The edge cases of the node kinds

struct EdgeCase {
  const char* name;
  // An ASSERT inside the lambda returns only from the lambda, so the remaining cases in the table
  // still run.
  std::function<void()> check;
};

const EdgeCase EDGE_CASES[] = {
    {"a stalemate at a zero-window node stores an exact 0",
     [] {
       // After Qc7 the black king on a8 has no move and is not in check. A root depth of 12 gives
       // the child depth 10, which the stored entry carries.
       PlyRecord* root = SearchRoot("k7/3Q4/8/8/8/8/8/2RRBN1K w - - 0 1");
       // A window one wide makes the child a zero-window node; there both bounds are stored as 0.
       EXPECT_EQ(SearchMove(root, Mv("d7c7"), -32767, -32766, 12), 0);
       const HashResult stored = ProbeHash(root[1].key);
       EXPECT_EQ(stored.lower, 0);
       EXPECT_EQ(stored.upper, 0);
       EXPECT_EQ(stored.lowerDepth, 10);
       EXPECT_EQ(stored.upperDepth, 10);
     }},
    {"a stalemate at a PV node returns 0 and stores an upper bound",
     [] {
       PlyRecord* root = SearchRoot("k7/3Q4/8/8/8/8/8/2RRBN1K w - - 0 1");
       // With the full window the child is a PV node: only the upper bound 0 is stored and the
       // lower one stays empty.
       EXPECT_EQ(SearchMove(root, Mv("d7c7"), -32767, 32767, 12), 0);
       const HashResult stored = ProbeHash(root[1].key);
       EXPECT_EQ(stored.upper, 0);
       EXPECT_EQ(stored.upperDepth, 10);
       EXPECT_EQ(stored.lower, NO_LOWER_BOUND);
       EXPECT_EQ(stored.lowerDepth, NO_DEPTH);
     }},
    {"a root move that mates at once scores 32766",
     [] {
       // Both windows and both depths must give the same mate score, 32767 - 1.
       for (int depth : {2, 6}) {
         PlyRecord* root = SearchRoot("6k1/5ppp/8/8/8/8/1Q3PPP/6K1 w - - 0 1");
         EXPECT_EQ(SearchMove(root, Mv("b2b8"), -32767, 32767, depth), 32766) << depth;
         root = SearchRoot("6k1/5ppp/8/8/8/8/1Q3PPP/6K1 w - - 0 1");
         EXPECT_EQ(SearchMove(root, Mv("b2b8"), 100, 101, depth), 32766) << depth;
       }
     }},
    {"a root move after which the opponent mates at once scores -32766",
     [] {
       // After Kh8, Qb8 mates at once, so black scores -(32767 - 1).
       PlyRecord* root = SearchRoot("6k1/5ppp/8/8/8/8/1Q3PPP/6K1 b - - 0 1");
       EXPECT_EQ(SearchMove(root, Mv("g8h8"), -32767, 32767, 4), -32766);
     }},
    {"a mate in two moves scores 32765",
     [] {
       PlyRecord* root = SearchRoot("8/P5k1/4Q3/8/1P6/8/8/7K w - - 1 68");
       // The mate comes at white's second move, so the score is 32767 - 2, one below the score of
       // a mate at once.
       EXPECT_EQ(SearchMove(root, Mv("a7a8", KIND_PROMOTE_QUEEN), -32767, 32767, 6), 32765);
     }},
    {"a quiet move that gives check is never reduced",
     [] {
       PlyRecord* root = SearchRoot("6k1/5ppp/8/8/8/8/1Q3PPP/6K1 w - - 0 1");
       SetWindow(root, -100, -99);
       root->depth = 12;
       // A late move number at depth 12 makes the quiet move a candidate for a reduction.
       root->moveCount = 40;
       EngineMove quiet = TestPseudoLegal(root, Mv("b2c2"));
       ASSERT_NE(SearchChild(root, quiet, Entry::ZeroWindowLater), SEARCH_ABORTED);
       // The child depth is 10, so the reduction is read for depth 10 and move number 40.
       EXPECT_EQ(root->reduction, LateMoveReduction(10, 40));
       EXPECT_GT(root->reduction, 0);
       EngineMove check = TestPseudoLegal(root, Mv("b2b8"));
       ASSERT_NE(SearchChild(root, check, Entry::ZeroWindowLater), SEARCH_ABORTED);
       // The same move number with a checking move gives a reduction of 0.
       EXPECT_EQ(root->reduction, 0);
     }},
    {"with SearchMode 1 the search answers the abort result",
     [] {
       PlyRecord* root = SearchRoot("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
       // The stop is set before the search starts, so the first poll ends it.
       SearchMode.store(MODE_ABORT);
       EXPECT_EQ(SearchMove(root, Mv("e2e4", KIND_DOUBLE_PUSH), -32767, 32767, 8), SEARCH_ABORTED);
       // Restored at once, so the cases that follow are not aborted.
       SearchMode.store(MODE_NO_LIMIT);
       // Nothing was stored for the position the aborted node searched.
       EXPECT_EQ(ProbeHash(root[1].key).lowerDepth, RESULT_NOT_FOUND_DEPTH);
       // The abort result is the lowest 32-bit value, below every score from -32767 to 32767.
       EXPECT_EQ(static_cast<std::uint32_t>(SEARCH_ABORTED), 0x80000000u);
     }},
    {"no null move for a side with only king and pawns",
     [] {
       // Every null move searches (and stores) the position with the other side to move, whose
       // key no real move of a shallow search reaches. A knight for black makes it try one.
       for (const auto& [fen, nullTried] : {std::pair{"k7/pp6/8/8/8/8/PP6/KQRRBN2 w - - 0 1", false},
                                            std::pair{"k6n/pp6/8/8/8/8/PP6/KQRRBN2 w - - 0 1", true}}) {
         PlyRecord* root = SearchRoot(fen);
         SetWindow(root, -32767, 32767);
         root->depth = 6;
         // The knight move leaves black, who is to move in the child, out of check, as the next
         // line requires.
         EngineMove move = TestPseudoLegal(root, Mv("f1e3"));
         ASSERT_EQ(EnterChild(root, move, false), ChildState::NotInCheck);
         PlyRecord* node = &root[1];
         // Alpha 100 below the static value: no static margin cut, no razoring, a null move allowed.
         const std::int32_t standPat = -node->eval;
         // The child's window is the negation of the root's, so the node's alpha becomes standPat
         // - 100, which the check below confirms.
         SetWindow(root, 99 - standPat, 100 - standPat);
         node->depth = 4;
         ASSERT_NE(ZeroWindowNode(node), SEARCH_ABORTED);
         EXPECT_EQ(node->alpha, standPat - 100);
         // XOR with the side key gives the key of the same position with the other side to move,
         // which only a null move searches and stores.
         const bool stored = ProbeHash(node->key ^ KeyTable.side[1]).lowerDepth != RESULT_NOT_FOUND_DEPTH;
         EXPECT_EQ(stored, nullTried) << fen;
       }
     }},
    {"a single quiescence evasion adds one to the depth",
     [] {
       // Ra8+: only Bb8 answers; with a rook on d2 Rd8 answers too.
       for (const auto& [fen, grows] : {std::pair{"7k/6pp/8/4b3/8/8/8/R5K1 w - - 0 1", true},
                                        std::pair{"7k/6pp/8/4b3/8/8/3r4/R5K1 w - - 0 1", false}}) {
         PlyRecord* root = SearchRoot(fen);
         SetWindow(root, -300, 300);
         EngineMove check = TestPseudoLegal(root, Mv("a1a8"));
         // Passing true enters the child as a node in check; Ra8 gives check.
         ASSERT_EQ(EnterChild(root, check, true), ChildState::InCheck);
         // Depth 0 first, so a growth to 1 is seen.
         root[1].depth = 0;
         ASSERT_NE(QuiescenceEvasion(&root[1], Window::Full), SEARCH_ABORTED);
         EXPECT_EQ(root[1].depth, grows ? 1 : 0) << fen;
       }
     }},
};

TEST(SearchEdgeCases, Table) {
  // The core starts once for the whole table; SCOPED_TRACE names the case in any failure.
  test::StartCore();
  for (const EdgeCase& c : EDGE_CASES) {
    SCOPED_TRACE(c.name);
    c.check();
  }
}

// ---- The time poll

class PollTimeTest : public ::testing::Test {
 protected:
  // Each test starts in a running ponder search: both modes are MODE_PONDER, the status is
  // searching and pondering, a budget of 60000 starts now and five iterations are done, so the
  // rule for the first iterations does not hold.
  void SetUp() override {
    test::StartCore();
    MainAbortFlags[1] = 0;
    TimeLimit = TargetTime = 60000;
    BudgetStartTick = platform::tick_count();
    IterationCount = 5;
    ActiveSearchMode.store(MODE_PONDER);
    SearchMode.store(MODE_PONDER);
    SearchStatus.store(STATUS_SEARCHING | STATUS_PONDERING);
  }
  // Modes are set back so later tests neither ponder nor abort on their first poll.
  void TearDown() override {
    MainAbortFlags[1] = 0;
    SearchMode.store(MODE_NO_LIMIT);
    ActiveSearchMode.store(MODE_NO_LIMIT);
  }
};

TEST_F(PollTimeTest, APonderHitWithinTheTimeLimitGoesOn) {
  // The mode changing from ponder to timed while the active mode is still ponder is a ponder hit.
  SearchMode.store(MODE_TIMED);
  EXPECT_EQ(PollTime(), 0);
  EXPECT_EQ(ActiveSearchMode.load(), MODE_TIMED);
  EXPECT_EQ(SearchStatus.load() & (STATUS_PONDERING | STATUS_STOPPED), 0u);
  // The poll sets the countdown back to the full interval after a ponder hit.
  EXPECT_EQ(NodeCountdown, POLL_INTERVAL);
  EXPECT_EQ(PollTime(), 0);  // the same mode again changes nothing
}

TEST_F(PollTimeTest, APonderHitAfterTheTimeRanOutStops) {
  // The time ran out while pondering, so the ponder hit ends the search and raises the abort flag.
  SearchStatus.fetch_or(STATUS_TIME_UP);
  SearchMode.store(MODE_TIMED);
  EXPECT_EQ(PollTime(), SEARCH_ABORTED);
  EXPECT_NE(SearchStatus.load() & STATUS_STOPPED, 0u);
  EXPECT_NE(MainAbortFlags[1], 0);
}

TEST_F(PollTimeTest, AnyOtherModeChangeStops) {
  // A change to any mode other than a ponder hit ends the search.
  SearchMode.store(MODE_ABORT);
  EXPECT_EQ(PollTime(), SEARCH_ABORTED);
  EXPECT_NE(SearchStatus.load() & STATUS_STOPPED, 0u);
}

TEST_F(PollTimeTest, AUsedUpBudgetStopsOnlyWithoutPonderingAndAfterTheFirstIterations) {
  SearchStatus.store(STATUS_SEARCHING);
  ActiveSearchMode.store(MODE_TIMED);
  SearchMode.store(MODE_TIMED);
  // A limit of 0 with the budget started 1000 ticks ago makes the budget already spent.
  TimeLimit = 0;
  BudgetStartTick = platform::tick_count() - 1000;
  IterationCount = 1;
  EXPECT_EQ(PollTime(), 0) << "the first iterations always finish";
  IterationCount = 2;
  SearchStatus.store(STATUS_SEARCHING | STATUS_PONDERING);
  EXPECT_EQ(PollTime(), 0) << "a pondering search goes on";
  // The pondering search goes on but keeps the time-up mark, which later makes a ponder hit stop
  // as in the test above.
  EXPECT_NE(SearchStatus.load() & STATUS_TIME_UP, 0u);
  SearchStatus.store(STATUS_SEARCHING);
  EXPECT_EQ(PollTime(), SEARCH_ABORTED);
  SearchStatus.store(STATUS_SEARCHING | STATUS_NO_LIMIT);
  EXPECT_EQ(PollTime(), 0) << "no time limit";
}

// PollAfterMoveLoop counts the countdown down once per call and polls only when it reaches 0; a
// record with noPoll set leaves the countdown alone.
TEST_F(PollTimeTest, TheCountdownPollsEveryFourHundredLoopsAndNotForNoPollRecords) {
  PlyRecord record{};
  SearchStatus.store(STATUS_SEARCHING | STATUS_NO_LIMIT);
  NodeCountdown = 2;
  EXPECT_EQ(PollAfterMoveLoop(&record), 0);
  EXPECT_EQ(NodeCountdown, 1);
  record.noPoll = 1;
  EXPECT_EQ(PollAfterMoveLoop(&record), 0);
  EXPECT_EQ(NodeCountdown, 1);
  record.noPoll = 0;
  NodeCountdown = 0;
  EXPECT_EQ(PollAfterMoveLoop(&record), 0);
  EXPECT_EQ(NodeCountdown, POLL_INTERVAL);
  SearchMode.store(MODE_ABORT);
  record.noPoll = 1;
  // A pending stop is answered even when the record does not poll.
  EXPECT_EQ(PollAfterMoveLoop(&record), SEARCH_ABORTED) << "a stop ends even a search that does not poll";
}

// ---- Cut-off bookkeeping

TEST(CutoffBookkeeping, KillersOrderingAndStatistics) {
  PlyRecord* root = test::Root("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
  ClearHistory();
  // The second index is the to-square taken from bits 6 to 11 of the move word.
  QuietOrderTable[WHITE_ROOK][Mv("a1a5") >> 6 & 63] = 2048;
  root->depth = 16;
  // Killers are held as 16-bit move words.
  root->killer1 = static_cast<std::uint16_t>(Mv("e1d1"));
  root->killer2 = 0;
  HistoryEnabled.store(1);
  // A new killer moves the old first killer into the second slot.
  RecordCutoffMove(root, Mv("a1a5"));
  EXPECT_EQ(root->killer1, Mv("a1a5"));
  EXPECT_EQ(root->killer2, Mv("e1d1"));
  // The entry moves toward 65024 by (65024 - entry) * depth / 128: (65024 - 2048) * 16 >> 7 =
  // 7872, so 2048 becomes 9920.
  EXPECT_EQ(QuietOrderTable[WHITE_ROOK][test::Sq("a5")], 2048u + ((65024u - 2048u) * 16 >> 7));
  // The statistics entry for the 12-bit from/to word grows by depth squared: 16 * 16 = 256.
  EXPECT_EQ(HistoryTable[WHITE_ROOK][Mv("a1a5") & 0xfff], 256u);
  // The same move again leaves the killers alone.
  RecordCutoffMove(root, Mv("a1a5"));
  EXPECT_EQ(root->killer2, Mv("e1d1"));
  // Captures, promotions and illegal moves are not quiet.
  RecordCutoffMove(root, Mv("a1a8") | MARK_CAPTURE);
  RecordCutoffMove(root, Mv("a1a7") | MARK_ILLEGAL);
  EXPECT_EQ(root->killer1, Mv("a1a5"));
  // Statistics only when switched on.
  HistoryEnabled.store(0);
  RecordCutoffMove(root, Mv("a1a6"));
  EXPECT_EQ(HistoryTable[WHITE_ROOK][Mv("a1a6") & 0xfff], 0u);
  // A quiet move that did not raise alpha loses entry * depth / 128.
  const std::uint32_t before = QuietOrderTable[WHITE_ROOK][test::Sq("a6")];
  LowerQuietOrder(root, Mv("a1a6"));
  // At depth 16 the entry loses an eighth of itself.
  EXPECT_EQ(QuietOrderTable[WHITE_ROOK][test::Sq("a6")], before - (before * 16 >> 7));
}

TEST(CutoffBookkeeping, AnEntryPassingTwoToTheThirtyFirstHalvesTheTableUnlessNoPoll) {
  PlyRecord* root = test::Root("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
  ClearHistory();
  root->depth = 10;
  HistoryTable[WHITE_KING][77] = 1000;
  // Depth 10 adds 10 * 10 = 100, which takes this entry past 2^31.
  HistoryTable[WHITE_ROOK][Mv("a1a5") & 0xfff] = 0x7fffffc0u;
  root->noPoll = 1;
  UpdateHistoryTable(root, Mv("a1a5"));
  // With noPoll set only the entry itself grows; no other entry is halved.
  EXPECT_EQ(HistoryTable[WHITE_KING][77], 1000u);
  EXPECT_EQ(HistoryTable[WHITE_ROOK][Mv("a1a5") & 0xfff], 0x7fffffc0u + 100);
  root->noPoll = 0;
  UpdateHistoryTable(root, Mv("a1a5"));
  // Without noPoll the whole table is halved after the addition, so 1000 becomes 500.
  EXPECT_EQ(HistoryTable[WHITE_KING][77], 500u);
  EXPECT_EQ(HistoryTable[WHITE_ROOK][Mv("a1a5") & 0xfff], (0x7fffffc0u + 200) >> 1);
  // Cleared again so no large entry reaches a later test.
  ClearHistory();
}

// ---- The tablebase probe

struct ProbeCall {
  // The number of calls and the arguments of the last call to the probe below.
  int calls = 0;
  nativetablebases::TbMaterialCounts counts{};
  nativetablebases::TbSquareList white{}, black{};
  std::uint32_t side = 0, enPassant = 0;
};
ProbeCall lastProbe;
std::int32_t probeAnswer = 0;
// Nonzero makes the probe report a hit and write probeAnswer; zero reports a miss and leaves the
// result untouched.
std::int32_t probeFound = 1;

std::int32_t FakeProbe(const nativetablebases::TbMaterialCounts* counts, const nativetablebases::TbSquareList* white,
                       const nativetablebases::TbSquareList* black, std::uint32_t side, std::uint32_t enPassant,
                       std::int32_t* result) {
  ++lastProbe.calls;
  lastProbe.counts = *counts;
  lastProbe.white = *white;
  lastProbe.black = *black;
  lastProbe.side = side;
  lastProbe.enPassant = enPassant;
  if (probeFound) *result = probeAnswer;
  return probeFound;
}

class TablebaseProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::StartCore();
    // Every probe in these tests goes to FakeProbe; TearDown sets back the function that finds
    // nothing and a limit of 0.
    nativetablebases::ProbeFunction = FakeProbe;
    limit = 2;
    lastProbe = {};
    probeFound = 1;
  }
  void TearDown() override {
    nativetablebases::ProbeFunction = nativetablebases::ProbeNothing;
    ProbePieceLimit = 0;
  }
  int limit = 2;  // the men limit the searches below run with
  // After e2e4 beside the pawn on d4: black to move, the e3 square passed over.
  PlyRecord* AfterDoublePush(int depth) {
    // White king e1 and pawn e2, black king g1 and pawn d4: four men, two of them pawns.
    PlyRecord* root = SearchRoot("8/8/8/8/3p4/8/4P3/4K1k1 w - - 0 1");
    // The limit is set after SearchRoot, which would otherwise clear it.
    ProbePieceLimit = limit;
    EngineMove move = TestPseudoLegal(root, Mv("e2e4"));
    EXPECT_EQ(move & KIND_MASK, KIND_DOUBLE_PUSH);
    // MakeMove answers 0 for a move that is made.
    EXPECT_EQ(MakeMove(root, move), 0);
    root[1].depth = static_cast<std::int8_t>(depth);
    return &root[1];
  }
};

TEST_F(TablebaseProbeTest, ThePositionGoesOutRankByRank) {
  PlyRecord* node = AfterDoublePush(8);
  probeAnswer = 0;
  EXPECT_EQ(SearchProbeTablebase(node), 0);
  EXPECT_EQ(lastProbe.calls, 1);
  const std::uint32_t counts[10] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0};
  EXPECT_TRUE(std::equal(std::begin(counts), std::end(counts), lastProbe.counts.count));
  // Squares are numbered a1 = 0 along each rank, so e4 is 3 * 8 + 4 = 28.
  EXPECT_EQ(lastProbe.white.square[0], 4u);   // e1
  EXPECT_EQ(lastProbe.white.square[4], 28u);  // e4
  EXPECT_EQ(lastProbe.black.square[0], 6u);   // g1
  EXPECT_EQ(lastProbe.black.square[4], 27u);  // d4
  // Black is to move after the double push.
  EXPECT_EQ(lastProbe.side, 1u);
  // The square passed over, e3, is 2 * 8 + 4 = 20.
  EXPECT_EQ(lastProbe.enPassant, 20u);  // e3
  // No double push into the node: no en-passant square.
  PlyRecord* root = SearchRoot("8/8/8/8/3p4/8/4P3/4K1k1 w - - 0 1");
  EngineMove single = TestPseudoLegal(root, Mv("e2e3"));
  ASSERT_EQ(MakeMove(root, single), 0);
  SearchProbeTablebase(&root[1]);
  EXPECT_EQ(lastProbe.enPassant, 0u);
}

TEST_F(TablebaseProbeTest, ResultsMapToScoresAndAreStoredExactTwoHalfPliesDeeper) {
  struct Case {
    std::int32_t answer, score;
  } cases[] = {{0, 0}, {1, 32766}, {5, 32762}, {-1, -32766}, {-3, -32764}};
  for (const Case& c : cases) {
    PlyRecord* node = AfterDoublePush(10);
    const std::uint64_t hits = node->context->tablebaseHits;
    probeAnswer = c.answer;
    std::int32_t score = 12345;
    ASSERT_TRUE(ProbeTablebaseAtNode(node, &score)) << c.answer;
    EXPECT_EQ(score, c.score) << c.answer;
    EXPECT_EQ(node->context->tablebaseHits, hits + 1);
    // The store uses the node's depth plus 2, here 12, while the node keeps 10.
    EXPECT_EQ(node->depth, 10) << "the node's own depth stays";
    const HashResult stored = ProbeHash(node->key);
    EXPECT_EQ(stored.lower, c.score);
    EXPECT_EQ(stored.upper, c.score);
    EXPECT_EQ(stored.lowerDepth, 12);
    EXPECT_EQ(stored.upperDepth, 12);
    // A table hit stores no move.
    EXPECT_EQ(stored.move, 0);
  }
}

TEST_F(TablebaseProbeTest, NoAnswerOrTooManyMenMarksTheLine) {
  PlyRecord* node = AfterDoublePush(8);
  probeFound = 0;
  std::int32_t score = 0;
  EXPECT_FALSE(ProbeTablebaseAtNode(node, &score));
  // A miss marks the line with FLAG_PROBE_FAILED and answers NO_TABLEBASE_SCORE.
  EXPECT_EQ(SearchProbeTablebase(node), NO_TABLEBASE_SCORE);
  EXPECT_NE(node->flags & FLAG_PROBE_FAILED, 0u);
  // Marked: not asked again.
  probeFound = 1;
  const int calls = lastProbe.calls;
  EXPECT_FALSE(ProbeTablebaseAtNode(node, &score));
  EXPECT_EQ(lastProbe.calls, calls);

  // With limit 1 the position is over the limit, so no call is made, yet the line is marked as
  // after a miss.
  limit = 1;
  node = AfterDoublePush(8);
  EXPECT_FALSE(ProbeTablebaseAtNode(node, &score));
  EXPECT_EQ(lastProbe.calls, calls) << "two pawns, limit one";
  EXPECT_NE(node->flags & FLAG_PROBE_FAILED, 0u);
}

TEST_F(TablebaseProbeTest, ShallowNodesCastlingRightsAndNoLimitAreNotProbed) {
  std::int32_t score = 0;
  // Depth 7 is too shallow; the line is not marked, so a deeper visit may still probe.
  PlyRecord* node = AfterDoublePush(7);
  EXPECT_FALSE(ProbeTablebaseAtNode(node, &score));
  EXPECT_EQ(node->flags & FLAG_PROBE_FAILED, 0u);
  limit = 0;
  node = AfterDoublePush(8);
  EXPECT_FALSE(ProbeTablebaseAtNode(node, &score));
  // Castling rights on the board keep the probe away even with four men allowed.
  PlyRecord* root = SearchRoot("4k3/8/8/8/8/8/4P3/4K2R b K - 0 1");
  root->depth = 10;
  ProbePieceLimit = 4;
  EXPECT_FALSE(ProbeTablebaseAtNode(root, &score));
  // None of the three cases reached the probe.
  EXPECT_EQ(lastProbe.calls, 0);
}

TEST_F(TablebaseProbeTest, AnswersOutsideTheMateRangeAreNotTaken) {
  PlyRecord* node = AfterDoublePush(8);
  // Answers of magnitude 4095 and the two 32-bit extremes are refused.
  for (std::int32_t answer : {4095, -4095, 0x7fffffff, static_cast<std::int32_t>(0x80000000u)}) {
    probeAnswer = answer;
    EXPECT_EQ(SearchProbeTablebase(node), NO_TABLEBASE_SCORE) << answer;
  }
  probeAnswer = 4094;
  // 4094 is the largest answer taken: 32767 - 4094 = 28673.
  EXPECT_EQ(SearchProbeTablebase(node), 32767 - 4094);
}

TEST_F(TablebaseProbeTest, AHitIsTheScoreOfTheNode) {
  // The PV node at the root's child takes the table's word: mated in 2 for black, 32765 for white.
  PlyRecord* root = SearchRoot("8/8/8/8/3p4/8/4P3/4K1k1 w - - 0 1");
  ProbePieceLimit = 2;
  probeAnswer = -2;
  // The table's -2 is black mated in 2, -(32767 - 2) for the child, which the root sees as 32765.
  EXPECT_EQ(SearchMove(root, Mv("e2e4", KIND_DOUBLE_PUSH), -32767, 32767, 12), 32765);
  EXPECT_EQ(lastProbe.calls, 1);
}

// ---- Depths held in bytes

TEST_F(TablebaseProbeTest, ADeepStoreStaysBelowTheDrawAndReversalDepths) {
  // 124 plus the two added for a table hit would be 126.
  PlyRecord* node = AfterDoublePush(124);
  probeAnswer = 3;
  std::int32_t score = 0;
  ASSERT_TRUE(ProbeTablebaseAtNode(node, &score));
  // Depth 126 and 127 mark the reversal and draw results, and 128 would wrap in a byte.
  EXPECT_EQ(ProbeHash(node->key).lowerDepth, 125);
  // DepthByte saturates to the byte range: 136 becomes 127 and -134 becomes -128.
  EXPECT_EQ(DepthByte(124 + 12), 127);
  EXPECT_EQ(DepthByte(-120 - 14), -128);
}

// ---- The ply limit

TEST(SearchPlyLimit, ExtensionsNeverCarryALinePastTheQuiescenceCap) {
  // A line that starts deep in the stack: checks and evasions cannot push it past the cap.
  PlyRecord* root = SearchRoot("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
  const int start = 150;
  // The root ply is set deep so the search reaches the cap within a few moves.
  root->ply = static_cast<std::uint8_t>(start);
  // Every slot starts as all ones, so any slot the search writes can be told apart.
  for (auto& entry : MainSearchContext.movePath) entry = 0xffffffffu;
  SetWindow(root, -32767, 32767);
  root->depth = 24;
  root->moveCount = 1;
  // Nxf7 opens lines of checks and captures that extensions would carry on.
  const EngineMove move = TestPseudoLegal(root, Mv("e5f7"));
  const std::int32_t score = SearchRootMove(move);
  // The root ply is set back to 0 so later searches start at the bottom of the path.
  root->ply = 0;
  EXPECT_NE(score, SEARCH_ABORTED);
  int deepest = 0;
  // The highest slot written is the deepest ply from which a move was made.
  for (int ply = 0; ply < MOVE_PATH_SIZE; ++ply)
    if (MainSearchContext.movePath[ply] != 0xffffffffu) deepest = ply;
  EXPECT_GT(deepest, start) << "the search ran";
  // The deepest move made leaves from ply 156, into the last record a child may reach.
  EXPECT_LE(deepest, QUIESCENCE_PLY_CAP);
}

}  // namespace
}  // namespace zeltomax
