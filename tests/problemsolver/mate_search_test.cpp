#include "problemsolver/mate_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "problemsolver/solver_board.h"
#include "problemsolver/solver_control.h"
#include "solver_fixture.h"

namespace kestrin::test {
namespace {

TEST(MateSearchTest, DirectMatesOfTheCollectionReportExactlyTheirKeys) {
  int problems = 0;
  for (const Problem& p : LoadProblems()) {
    if (p.kind != "#") continue;
    ++problems;
    const SolveReport r = Solve(p.fen, Kind::Direct, p.moves);
    EXPECT_EQ(r.Keys(), Sorted(p.solutions)) << p.fen;
    EXPECT_EQ(r.solutions.size(), p.solutions.size()) << p.fen;
    for (const Solution& s : r.solutions) EXPECT_EQ(s.distance, p.moves) << p.fen;
  }
  EXPECT_EQ(problems, 30);
}

// The prunings may lose a solution but never report a move that does not mate in time.
TEST(MateSearchTest, HeuristicDirectMatesInventNothing) {
  const SolveOptions variants[] = {
      {.heuristic = true, .kingSquares = 2, .threatDepth = 2},
      {.heuristic = true, .kingSquares = 8, .threatDepth = 1},
      {.heuristic = true, .kingSquares = 8, .threatDepth = 1, .threatWithCheck = true},
      {.heuristic = true, .kingSquares = 3, .threatDepth = 1, .threatWithCheck = true},
  };
  for (const SolveOptions& options : variants) {
    int found = 0;
    for (const Problem& p : LoadProblems()) {
      if (p.kind != "#") continue;
      const SolveReport h = Solve(p.fen, Kind::Direct, p.moves, options);
      for (const std::string& key : h.Keys()) {
        EXPECT_NE(std::find(p.solutions.begin(), p.solutions.end(), key), p.solutions.end()) << p.fen;
      }
      for (const Solution& s : h.solutions) EXPECT_EQ(s.distance, p.moves) << p.fen;
      found += static_cast<int>(h.Keys().size());
    }
    EXPECT_GT(found, 30);
  }
}

TEST(MateSearchTest, FlightLimitCutsDefencesWithManyFreeSquares) {
  // Black king e5 with a rook on the e-file: e6 behind the king counts as covered.
  LoadFen("8/8/8/4k3/8/8/8/K3R3 b - - 0 1");
  EXPECT_EQ(SolverFreeFlights(), 6);
  LoadFen("8/8/3p4/4k3/R7/8/8/K7 b - - 0 1");
  EXPECT_EQ(SolverFreeFlights(), 4);

  // After the key the black king has three flights: "King squares" 2 gives the line up.
  const char* fen = "3r4/p3k3/2n3pb/3Q3P/P1PpPp2/3P1N2/2P1N1K1/1R6 w - - 5 31";
  EXPECT_TRUE(Solve(fen, Kind::Direct, 3, {.heuristic = true, .kingSquares = 2}).solutions.empty());
  EXPECT_EQ(Solve(fen, Kind::Direct, 3, {.heuristic = true, .kingSquares = 3}).Keys(), std::vector<std::string>{"b1-b7"});
}

TEST(MateSearchTest, ThreatSearchDropsQuietKeysThatThreatenNothing) {
  // Every key is a quiet king move that threatens no mate in one.
  const char* fen = "1Q6/8/k6p/4K2P/8/8/8/8 w - - 1 72";
  const std::vector<std::string> keys = {"e5-d4", "e5-d5", "e5-d6"};
  EXPECT_TRUE(Solve(fen, Kind::Direct, 3, {.heuristic = true, .kingSquares = 8, .threatDepth = 1}).solutions.empty());
  // With a threat depth of two a mate in three is never cut: the defender has too few plies left.
  EXPECT_EQ(Solve(fen, Kind::Direct, 3, {.heuristic = true, .kingSquares = 8, .threatDepth = 2}).Keys(), keys);
}

TEST(MateSearchTest, MateInOneIsReportedOnceAtTheFirstDepth) {
  const char* fen = "8/5R2/7k/6pp/2P4P/4Q1P1/4K3/8 w - - 0 59";
  const SolveReport plain = Solve(fen, Kind::Direct, 3);
  ASSERT_EQ(plain.events.size(), 9u);
  EXPECT_EQ(plain.events[0], "depth 1");
  EXPECT_EQ(plain.events[1].substr(0, 8), "current ");
  EXPECT_EQ(plain.events[2].substr(0, 5), "line ");
  EXPECT_EQ(plain.events[2].substr(plain.events[2].size() - 2), " 1");
  EXPECT_EQ(plain.Keys(), (std::vector<std::string>{"e3-b6", "e3-e6", "e3-g5"}));
  // The heuristic driver names the move before the depth.
  const SolveReport heuristic = Solve(fen, Kind::Direct, 3, {.heuristic = true});
  ASSERT_EQ(heuristic.events.size(), 9u);
  EXPECT_EQ(heuristic.events[0].substr(0, 8), "current ");
  EXPECT_EQ(heuristic.events[1], "depth 1");
}

TEST(MateSearchTest, DeeperDepthsAreAnnouncedWithEveryRootMove) {
  const char* fen = "6k1/2Q5/p7/3N4/1P6/5P2/2P5/3n2K1 w - - 0 59";  // mate in 3, key c7-e7
  // The plain driver keeps quiet up to depth 5, even about a solution found there.
  const SolveReport plain = Solve(fen, Kind::Direct, 3);
  EXPECT_TRUE(plain.depths.empty());
  EXPECT_TRUE(plain.current.empty());
  EXPECT_EQ(plain.Keys(), std::vector<std::string>{"c7-e7"});
  const SolveReport heuristic = Solve(fen, Kind::Direct, 3, {.heuristic = true});
  ASSERT_FALSE(heuristic.depths.empty());
  EXPECT_EQ(heuristic.depths.front(), 5);
  EXPECT_FALSE(heuristic.current.empty());
  EXPECT_EQ(heuristic.Keys(), std::vector<std::string>{"c7-e7"});
}

// With promoted men beyond what a host's problem may hold, white has more moves than the root
// killers have slots. The one mate is the knight uncovering the queen on h6, generated last:
// every other line to the king is shut by a man that cannot uncover a checking piece.
TEST(MateSearchTest, RootMovesBeyondTheKillerSlotsAreSearched) {
  const char* fen = "QQQQQBBk/Q5RN/Q4R1Q/Q6Q/Q6Q/Q6Q/Q6Q/KQQQQQQQ w - - 0 1";
  PlaceFen(fen);
  int legalMoves = 0;
  const std::vector<MateInOne> mates = BruteForceMatesInOne(&legalMoves);
  ASSERT_GT(legalMoves, SOLVER_MAX_ROOT_MOVES);
  ASSERT_EQ(mates.size(), 1u);
  EXPECT_EQ(mates[0].move, "h7-g5");
  EXPECT_EQ(mates[0].index, legalMoves - 1);
  for (const bool heuristic : {false, true}) {
    PlaceFen(fen);
    const SolveReport r = SolveLoaded(Kind::Direct, 1, {.heuristic = heuristic});
    EXPECT_EQ(r.Keys(), std::vector<std::string>{"h7-g5"}) << "heuristic " << heuristic;
    ASSERT_FALSE(r.current.empty());
    EXPECT_EQ(r.current.back(), std::to_string(legalMoves) + "/" + std::to_string(legalMoves) + " h7-g5");
  }
}

TEST(MateSearchTest, IllegalProblemsAndAShortLimitSearchNothing) {
  // Black, not to move, stands in check.
  EXPECT_TRUE(Solve("4k3/8/8/8/8/8/4R3/4K3 w - - 0 1", Kind::Direct, 1).events.empty());
  EXPECT_TRUE(Solve("4k3/8/8/8/8/8/4R3/4K3 w - - 0 1", Kind::Self, 2).events.empty());
  LoadFen("8/5R2/7k/6pp/2P4P/4Q1P1/4K3/8 w - - 0 59");
  EXPECT_TRUE(SolveLoadedWithLimit(Kind::Direct, 1).events.empty());
}

void StopNow() { StopFlag = 1; }

TEST(MateSearchTest, StopEndsTheSearchWithoutFurtherReports) {
  afterReport = StopNow;
  // The selfmate driver names root moves from depth 6 on: the first one stops the search.
  const SolveReport r = Solve("8/8/8/8/8/8/8/K1k5 w - - 0 1", Kind::Self, 5);
  afterReport = nullptr;
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_EQ(r.events[0], "depth 4");
  StopFlag = 0;
}

SolverBoard& b = solverBoard;

// Checks the plain and the heuristic selfmate search against enumeration; returns the
// length that enumeration proves (0: none within two moves).
int CheckSelfmate(const std::string& fen) {
  LoadFen(fen);
  int length = 0;
  const std::vector<std::string> keys = BruteForceSelfmateKeys(2, &length);
  const SolveReport r = Solve(fen, Kind::Self, 2);
  EXPECT_EQ(r.Keys(), keys) << fen;
  EXPECT_EQ(r.solutions.size(), keys.size()) << fen;
  for (const Solution& s : r.solutions) EXPECT_EQ(s.distance, -length) << fen;
  const SolveReport h = Solve(fen, Kind::Self, 2, {.heuristic = true});
  for (const std::string& key : h.Keys())
    EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << "heuristic invented " << key << " in " << fen;
  for (const Solution& s : h.solutions) EXPECT_EQ(s.distance, -length) << fen;
  return length;
}

// Small selfmates in one and two, found by sampling; enumeration proves each again here.
TEST(MateSearchTest, SelfmatesAgreeWithEnumeration) {
  const char* const selfmates[] = {
      "8/8/6p1/6q1/8/8/RQ6/K4k2 w - - 0 1",       "7Q/1q6/8/8/5R2/k7/p7/K7 w - - 0 1",
      "8/8/8/4Q1p1/R7/K7/5q2/1k6 w - - 0 1",      "8/8/1Q6/8/B3p3/K7/6q1/2k5 w - - 0 1",
      "8/7p/8/8/1Q1R4/8/K3q3/2k5 w - - 0 1",      "1q6/8/8/1Q6/6p1/8/4B3/K1k5 w - - 0 1",
      "3q4/8/8/8/3Q4/2p5/8/2K1k1B1 w - - 0 1",    "8/6p1/8/Q7/5R2/1k6/4q3/2K5 w - - 0 1",
      "5Q2/8/8/8/8/1q1R4/3p4/K2k4 w - - 0 1",     "6k1/2R5/8/7Q/8/p7/rp6/1K6 w - - 0 1",
      "2Q5/8/8/8/1p6/k7/6q1/1KR5 w - - 0 1",      "8/p2R4/8/8/8/1qk5/5Q2/K7 w - - 0 1",
      "8/1q6/8/3R4/4Q3/k7/p7/K7 w - - 0 1",
  };
  int lengths[3] = {0, 0, 0};
  for (const char* fen : selfmates) ++lengths[CheckSelfmate(fen)];
  EXPECT_EQ(lengths[1], 7);
  EXPECT_EQ(lengths[2], 6);
}

// Random small positions almost never hold a selfmate: the searches must not invent one.
TEST(MateSearchTest, SelfmateSearchInventsNothing) {
  RandomPositions random(7);
  const std::vector<int> whiteMen[] = {{ROOK}, {QUEEN}, {ROOK, KNIGHT}, {BISHOP, PAWN}};
  const std::vector<int> blackMen[] = {{ROOK, PAWN}, {QUEEN}, {PAWN, PAWN, BISHOP}, {QUEEN, PAWN}};
  for (int k = 0; k < 120; ++k) CheckSelfmate(random.Next(whiteMen[k % 4], blackMen[(k / 4) % 4], true, 3));
}

}  // namespace
}  // namespace kestrin::test
