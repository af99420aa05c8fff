// Sums over the transcribed constant tables: a slipped or shifted value changes a sum.
// Mirrored square tables are summed over files a-d, the part that is written out.
#include "chess/eval_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "chess/endgame.h"

namespace zelto {
namespace {

using namespace eval_tables;

// Midgame and endgame totals of a table; the defaulted == and the operator<< below let EXPECT_EQ
// compare and print them.
struct Sum {
  int mg = 0, eg = 0;
  bool operator==(const Sum&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Sum& s) { return os << "(" << s.mg << ", " << s.eg << ")"; }

// Adds entries first to last-1, taking the two halves of each Score apart with mg_value and
// eg_value.
template <std::size_t N>
Sum sum_scores(const Score (&table)[N], std::size_t first = 0, std::size_t last = N) {
  Sum s;
  for (std::size_t i = first; i < last; ++i) s.mg += mg_value(table[i]), s.eg += eg_value(table[i]);
  return s;
}

// Squares run file by file, eight to a file, so indices 0 to 31 are files a to d.
Sum sum_files_a_to_d(const Score (&table)[64]) { return sum_scores(table, 0, 32); }

template <typename T>
int sum_ints(const T& table) {
  int s = 0;
  for (int v : table) s += v;
  return s;
}

// Chosen over the one-argument template for two-dimensional arrays as the more specialised
// overload; it sums row by row, so a row that is itself an array recurses again.
template <typename T, std::size_t R, std::size_t C>
int sum_ints(const T (&table)[R][C]) {
  int s = 0;
  for (const auto& row : table) s += sum_ints(row);
  return s;
}

// Same half-board range as sum_files_a_to_d, for an int table.
int sum_int_files_a_to_d(const int (&table)[64]) {
  int s = 0;
  for (int i = 0; i < 32; ++i) s += table[i];
  return s;
}

TEST(EvalTables, ScoreTableSums) {
  Sum pawnStructure;
  // Only the listed slices of each penalty table enter the total, four entries each.
  for (Sum s : {sum_scores(DoubledPenalty, 0, 4), sum_scores(IsolatedPenalty, 0, 4), sum_scores(IsolatedPenalty, 8, 12),
                sum_scores(BackwardPenalty, 0, 4), sum_scores(BackwardPenalty, 8, 12),
                sum_scores(BackwardPenalty, 16, 20), sum_scores(BackwardPenalty, 24, 28)})
    pawnStructure.mg += s.mg, pawnStructure.eg += s.eg;
  EXPECT_EQ(pawnStructure, (Sum{393, 406}));
  EXPECT_EQ(sum_files_a_to_d(PawnSquareTable), (Sum{-12, 46}));
  EXPECT_EQ(sum_scores(LeverBonus), (Sum{44, 1}));
  EXPECT_EQ(sum_scores(CandidateBonus), (Sum{7, -23}));
  EXPECT_EQ(sum_scores(BishopPawnColour), (Sum{73, 119}));
  EXPECT_EQ(sum_files_a_to_d(KnightSquareTable), (Sum{193, -206}));
  EXPECT_EQ(sum_files_a_to_d(BishopSquareTable), (Sum{-107, -175}));
  EXPECT_EQ(sum_files_a_to_d(RookSquareTable), (Sum{-173, -176}));
  EXPECT_EQ(sum_files_a_to_d(QueenSquareTable), (Sum{37, 33}));
  EXPECT_EQ(sum_files_a_to_d(KingSquareTable), (Sum{2645, 1324}));
  EXPECT_EQ(sum_scores(KnightMobility), (Sum{205, 53}));
  EXPECT_EQ(sum_scores(BishopMobility), (Sum{418, 285}));
  EXPECT_EQ(sum_scores(RookMobility), (Sum{-59, 271}));
  EXPECT_EQ(sum_scores(QueenMobility), (Sum{258, 235}));
  EXPECT_EQ(sum_scores(CastlingTable), (Sum{222, 164}));
  EXPECT_EQ(sum_scores(PassedRankBonus), (Sum{697, 156}));
  EXPECT_EQ(sum_scores(PassedFileBonus), (Sum{-4, -4}));
  EXPECT_EQ(sum_scores(PassedConnectedBonus), (Sum{16, 20}));
}

TEST(EvalTables, IntegerTableSums) {
  EXPECT_EQ(sum_ints(ConnectedTable), 297);
  EXPECT_EQ(sum_ints(ConnectedBase), 129);
  EXPECT_EQ(sum_ints(OppositeBishopsScale), 842);
  EXPECT_EQ(sum_ints(OppositeBishopsFactor), -269);
  EXPECT_EQ(sum_ints(ThreatWeight), 1938);
  EXPECT_EQ(sum_ints(KnightOutpostFactor), 439);
  EXPECT_EQ(sum_ints(BishopOutpostFactor), 358);
  // Each sum is halved on its own, so an odd sum loses its half before the two are added.
  EXPECT_EQ(sum_ints(KnightOutpostSquare) / 2 + sum_ints(BishopOutpostSquare) / 2, 237);
  EXPECT_EQ(sum_ints(KingShelterTable), -189);
  EXPECT_EQ(sum_ints(StormTable), 186);
  EXPECT_EQ(sum_ints(PassedEnemyKingDistance), 3632);
  EXPECT_EQ(sum_ints(PassedOwnKingDistance), 2184);
  EXPECT_EQ(sum_ints(PassedPathBonus), 2545);
  EXPECT_EQ(sum_ints(QueenContact), 809);
  EXPECT_EQ(sum_ints(FlightSquares[0]), 98);
  EXPECT_EQ(sum_ints(FlightSquares[1]), 80);
  EXPECT_EQ(sum_ints(SupportedContact), 146);
  EXPECT_EQ(sum_ints(SafeQueenChecks), 1376);
  EXPECT_EQ(sum_int_files_a_to_d(LoneKingCorner), 1980);
  EXPECT_EQ(sum_ints(LoneKingBishopCorner), 3120);

  // The race table is antisymmetric; its upper triangle carries the values.
  int upper = 0;
  // For b equal to w the check demands that PassedRaceTable[b][b] equal its own negation, so the
  // diagonal must be zero.
  for (int b = 0; b < 6; ++b)
    for (int w = 0; w < 6; ++w) {
      EXPECT_EQ(PassedRaceTable[b][w], -PassedRaceTable[w][b]) << b << " " << w;
      // Only the strict upper triangle is summed; the diagonal is zero and the lower triangle
      // repeats it negated.
      if (w > b) upper += PassedRaceTable[b][w];
    }
  EXPECT_EQ(upper, 380);
}

TEST(EvalTables, EndgameStatisticsColumnSums) {
  // Sums of every percentage column in tenths; the signatures are distinct.
  long sums[6] = {};
  std::set<std::string> signatures;
  for (const EndgameStat& stat : EndgameStats) {
    signatures.insert(stat.signature);
    // Each float percentage is scaled to tenths and rounded, so values given to one decimal add up
    // exactly despite float error.
    for (int i = 0; i < 6; ++i) sums[i] += std::lround(stat.percentages[i] * 10.0f);
  }
  // Counts distinct signatures only, since the set drops repeats.
  EXPECT_EQ(signatures.size(), 146u);
  const long expected[6] = {109117, 30686, 6194, 15138, 44072, 86782};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(sums[i], expected[i]) << "column " << i;
  // The first and last rows pin the table's order at both ends.
  EXPECT_STREQ(EndgameStats[0].signature, "KK");
  EXPECT_STREQ(EndgameStats[145].signature, "KPPPK");
}

}  // namespace
}  // namespace zelto
