#include "problemsolver/helpmate_search.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "problemsolver/solver_board.h"
#include "problemsolver/solver_control.h"
#include "problemsolver/solver_geometry.h"
#include "solver_fixture.h"

namespace kestrin::test {
namespace {

SolverBoard& b = solverBoard;

TEST(HelpmateSearchTest, HelpmatesOfTheCollectionReportEveryLine) {
  int problems = 0;
  for (const Problem& p : LoadProblems()) {
    if (p.kind != "h#") continue;
    ++problems;
    const SolveReport r = Solve(p.fen, Kind::Help, p.moves);
    EXPECT_EQ(r.Lines(), Sorted(p.solutions)) << p.fen;
    EXPECT_EQ(r.solutions.size(), p.solutions.size()) << p.fen;
    for (const Solution& s : r.solutions) EXPECT_EQ(s.distance, -p.moves) << p.fen;
    ASSERT_FALSE(r.depths.empty());
    EXPECT_EQ(r.depths.back(), 2 * p.moves) << p.fen;
  }
  EXPECT_EQ(problems, 30);
}

// Perft counts eight checkmates after four plies from the start: with white moving first,
// they are exactly the helpmates in two of white.
TEST(HelpmateSearchTest, StartPositionHasTheEightMatesOfPerftDepthFour) {
  const SolveReport r = Solve("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", Kind::Help, 2);
  EXPECT_EQ(r.solutions.size(), 8u);
  EXPECT_EQ(r.Lines().size(), 8u);
  EXPECT_EQ(r.depths, (std::vector<int>{2, 4}));
}

TEST(HelpmateSearchTest, DistanceTablesAreKingDistancesOnAnEmptyBoard) {
  for (int s = 0; s < 64; ++s) {
    int edge = 8, corner = 8;
    for (int t = 0; t < 64; ++t) {
      const int f = FileOf(t), r = RankOf(t);
      const int d = KING_GEOMETRY.distance[s][t];
      if (f == 0 || f == 7 || r == 0 || r == 7) edge = std::min(edge, d);
      if ((f == 0 || f == 7) && (r == 0 || r == 7)) corner = std::min(corner, d);
    }
    EXPECT_EQ(EdgeDistance[s], edge) << s;
    EXPECT_EQ(CornerDistance[s], corner) << s;
  }
}

TEST(HelpmateSearchTest, RookAgainstCentralKingIsCutWhenTheEdgeIsOutOfReach) {
  // Black to move, two black moves left: e4 lies three king moves from every edge.
  LoadFen("8/8/8/8/4k3/8/8/R3K3 b - - 0 1");
  NodeCount = 0;
  int found = 0;
  EXPECT_EQ(HelpNode(4, &found), 0);
  EXPECT_EQ(NodeCount, 1u);
}

// Mates with little material that a careless pruning loses: two knights on an edge square,
// a queen or a knight beside one blocker in the corner, a knight against a knight, a pawn
// that mates unpromoted, a king move that uncovers the mating rook, a promotion that also
// uncovers a line.
TEST(HelpmateSearchTest, LittleMaterialMatesAreAllFound) {
  const char* const positions[] = {
      "8/8/8/k7/8/1K6/6N1/1nn5 w - - 0 1",      "8/8/R7/3n4/8/2K5/7n/1k6 w - - 0 1",
      "4B3/8/3n4/k7/8/1n6/2K5/5R2 w - - 0 1",   "4R3/8/8/8/1k6/8/2B5/K5b1 w - - 0 1",
      "8/8/8/1n2n3/5P2/8/8/2K1k3 w - - 0 1",    "8/8/8/8/k2q4/8/PK1P4/8 w - - 0 1",
      "8/8/8/6q1/4B3/4k3/R7/K7 w - - 0 1",      "8/8/8/1k6/1N1n4/2P5/4n3/K7 w - - 0 1",
      "8/8/8/8/8/n3kP2/2K5/4n3 w - - 0 1",      "8/8/1R6/8/7q/4k3/K7/8 w - - 0 1",
      "8/8/8/8/8/3k4/3q4/1KR5 w - - 0 1",       "8/8/nk6/8/8/2K5/8/4n3 w - - 0 1",
      "8/8/8/8/2k3P1/K7/P7/5q2 w - - 0 1",      "7k/8/5nK1/4N3/8/8/8/8 b - - 0 1",
      "k7/2b5/KP6/8/8/8/8/8 b - - 0 1",        "k2K3R/p7/8/8/7p/8/8/8 b - - 0 1",
      "8/8/8/8/1k6/8/1K3p1q/8 w - - 0 1",
  };
  for (const char* fen : positions) {
    LoadFen(fen);
    ASSERT_FALSE(SolverOpponentKingCapturable()) << fen;
    int length = 0;
    const std::vector<std::string> lines = BruteForceHelpmate(2, &length);
    ASSERT_GT(length, 0) << fen;
    const SolveReport r = SolveLoaded(Kind::Help, 2);
    EXPECT_EQ(r.Lines(), lines) << fen;
  }
}

}  // namespace
}  // namespace kestrin::test
