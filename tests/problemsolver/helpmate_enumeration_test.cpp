// The helpmate search against plain enumeration of every line, in random positions with
// little material: the slow half of the helpmate tests, kept apart for its longer time-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "solver_fixture.h"

namespace kestrin::test {
namespace {

// Small material, where the prunings decide, against plain enumeration of every line; with
// either side to move first.
void CompareWithEnumeration(unsigned seed, int count, int most, int minSolved) {
  RandomPositions random(seed);
  const std::vector<int> mating[] = {{ROOK},           {QUEEN},         {KNIGHT},        {BISHOP},
                                     {PAWN},           {KNIGHT, KNIGHT}, {BISHOP, KNIGHT}, {BISHOP, BISHOP},
                                     {ROOK, KNIGHT},   {QUEEN, PAWN},   {PAWN, PAWN},    {ROOK, BISHOP}};
  const std::vector<int> mated[] = {{}, {PAWN}, {KNIGHT}, {BISHOP}, {ROOK}, {QUEEN}, {PAWN, PAWN}, {KNIGHT, PAWN}};
  int solved = 0;
  for (int k = 0; k < count; ++k) {
    const bool whiteMated = k % 2;
    const std::vector<int>& a = mating[(k / 2) % 12];
    const std::vector<int>& d = mated[(k / 24) % 8];
    // The mated king (white here) near a corner and the mating king near it, where mates happen.
    const std::string fen = random.Next(d, a, true, 3 + (k / 192) % 3, 2 + (k / 576) % 3);
    if (!whiteMated) {
      // Ranks and colours mirrored: black is mated and moves first.
      SolverSetup s = SetupFromFen(fen);
      SolverSetup m = s;
      for (int sq = 0; sq < 64; ++sq) {
        const int p = s.board[sq ^ 7];
        m.board[sq] = static_cast<std::uint8_t>(p ? p ^ BLACK : 0);
      }
      m.side = 1;
      ASSERT_EQ(SetupSolverPosition(m), SetupError::None);
    } else {
      LoadFen(fen);
    }
    int length = 0;
    const std::vector<std::string> lines = BruteForceHelpmate(most, &length);
    solved += length > 0;
    const SolveReport r = SolveLoaded(Kind::Help, most);
    const std::vector<std::string> got = r.Lines();
    std::vector<std::string> missing, extra;
    std::set_difference(lines.begin(), lines.end(), got.begin(), got.end(), std::back_inserter(missing));
    std::set_difference(got.begin(), got.end(), lines.begin(), lines.end(), std::back_inserter(extra));
    EXPECT_TRUE(missing.empty() && extra.empty())
        << fen << (whiteMated ? "" : " mirrored") << ": " << missing.size() << " missing, first "
        << (missing.empty() ? "" : missing[0]) << "; " << extra.size() << " extra, first " << (extra.empty() ? "" : extra[0]);
    for (const Solution& s : r.solutions) EXPECT_EQ(s.distance, -length) << fen;
  }
  std::printf("%d of %d solved\n", solved, count);
  EXPECT_GE(solved, minSolved);
}

TEST(HelpmateSearchTest, PruningsLoseNoLineInHelpmatesInOne) { CompareWithEnumeration(3, 20000, 1, 300); }
TEST(HelpmateSearchTest, PruningsLoseNoLineInHelpmatesInTwo) { CompareWithEnumeration(5, 200, 2, 40); }

}  // namespace
}  // namespace kestrin::test
