// The evaluation tables that are only partly given: every stated value, the board's symmetry,
// and smoothness between the stated points.

#include <gtest/gtest.h>

#include <cstdlib>

#include "eval_fixture.h"
#include "nativeengine/eval_tables.h"

namespace zeltomax::test {
namespace {

// Material index of the given counts, by the signature's own definition.
int MaterialIndex(int wq, int bq, int wr, int br, int wb, int bb, int wn, int bn) {
  // The queens take one bit per colour (white 1, black 2), and rooks, bishops and knights each
  // take a base-3 digit, white count plus three times black, weighted 4, 36 and 324. Start
  // material gives 1 + 2 + 4·8 + 36·8 + 324·8 = 2915, the highest index.
  return wq + 2 * bq + 4 * (wr + 3 * br) + 36 * (wb + 3 * bb) + 324 * (wn + 3 * bn);
}

TEST(MaterialTable, StatedValues) {
  EXPECT_EQ(MaterialTable[MaterialIndex(1, 1, 2, 2, 2, 2, 2, 2)], 0);  // the start material
  struct Lone {
    int wq, wr, wb, wn, value;
  };
  // Each case gives white one piece against a bare side; the same piece given to black must give
  // the negated value.
  for (const Lone& lone : {Lone{1, 0, 0, 0, -111}, Lone{0, 1, 0, 0, 5}, Lone{0, 0, 1, 0, -20}, Lone{0, 0, 0, 1, -66}}) {
    EXPECT_EQ(MaterialTable[MaterialIndex(lone.wq, 0, lone.wr, 0, lone.wb, 0, lone.wn, 0)], lone.value);
    EXPECT_EQ(MaterialTable[MaterialIndex(0, lone.wq, 0, lone.wr, 0, lone.wb, 0, lone.wn)], -lone.value);
  }
  // Index 0 is bare kings on both sides.
  EXPECT_EQ(MaterialTable[0], 0);
}

TEST(MaterialTable, ColourSwapNegatesAndEqualMaterialIsZero) {
  // Two queen values and three values for each other count give 2·2·3⁶ = 2916 combinations, so
  // every index from 0 to 2915 is visited once.
  for (int wq = 0; wq <= 1; ++wq)
    for (int bq = 0; bq <= 1; ++bq)
      for (int wr = 0; wr <= 2; ++wr)
        for (int br = 0; br <= 2; ++br)
          for (int wb = 0; wb <= 2; ++wb)
            for (int bb = 0; bb <= 2; ++bb)
              for (int wn = 0; wn <= 2; ++wn)
                for (int bn = 0; bn <= 2; ++bn) {
                  const int value = MaterialTable[MaterialIndex(wq, bq, wr, br, wb, bb, wn, bn)];
                  // ASSERT ends the test at the first mismatch rather than reporting every later
                  // index.
                  ASSERT_EQ(MaterialTable[MaterialIndex(bq, wq, br, wr, bb, wb, bn, wn)], -value);
                  if (wq == bq && wr == br && wb == bb && wn == bn) {
                    ASSERT_EQ(value, 0);
                  }
                }
}

// Rows are indexed by pawn count (0 to 15) and columns by phase (0 to 31). The three stated points
// all sit in the eight-pawn row.
TEST(RookPawnTable, StatedValuesAndShape) {
  EXPECT_EQ(RookPawnTable[8][4], 9);
  EXPECT_EQ(RookPawnTable[8][12], 5);
  EXPECT_EQ(RookPawnTable[8][24], 2);
  for (int pawns = 0; pawns < 16; ++pawns) {
    // Phase 0 gives 0 for every pawn count.
    EXPECT_EQ(RookPawnTable[pawns][0], 0);
    for (int phase = 1; phase < 32; ++phase) {
      // Small, never more with fewer pawns, and no jumps between neighbouring phases.
      EXPECT_LE(RookPawnTable[pawns][phase], 9);
      if (pawns > 0) {
        EXPECT_LE(RookPawnTable[pawns - 1][phase], RookPawnTable[pawns][phase]);
      }
      EXPECT_LE(std::abs(RookPawnTable[pawns][phase] - RookPawnTable[pawns][phase - 1]), 3);
    }
  }
}

// The images of a square under the board symmetries that keep the a1-h8 diagonal.
int Transpose(int s) { return (s & 7) * 8 + (s >> 3); }
// Maps a1 (0) to h8 (63).
int Rotate(int s) { return 63 - s; }
// Squares are numbered file·8 + rank, so XOR 7 turns rank r into 7 − r, for example a1 (0) into a8
// (7).
int MirrorRanks(int s) { return s ^ 7; }
// XOR 56 turns file f into 7 − f, for example a1 (0) into h1 (56).
int MirrorFiles(int s) { return s ^ 56; }

// With the three reflections below, the a-file row fixes the whole table. On the d-file, d1 equals
// a4 (0), then d2 is 40, d3 is 80 and d4 is 120.
TEST(SquareTables, CentreTable) {
  const int aFile[8] = {-120, -80, -40, 0, 0, -40, -80, -120};
  for (int rank = 0; rank < 8; ++rank) EXPECT_EQ(CentreTable[rank], aFile[rank]);
  for (const char* centre : {"d4", "d5", "e4", "e5"}) EXPECT_EQ(CentreTable[Sq(centre)], 120);
  for (int s = 0; s < 64; ++s) {
    EXPECT_EQ(CentreTable[s], CentreTable[MirrorRanks(s)]);
    EXPECT_EQ(CentreTable[s], CentreTable[MirrorFiles(s)]);
    EXPECT_EQ(CentreTable[s], CentreTable[Transpose(s)]);
    // Rising by 40 per step toward the centre.
    if ((s & 7) < 3) {
      // Only steps from rank 1 up to rank 4 are checked; the upper half follows from the rank
      // mirror.
      EXPECT_EQ(CentreTable[s + 1] - CentreTable[s], 40);
    }
  }
}

TEST(SquareTables, BishopCornerTable) {
  EXPECT_EQ(BishopCornerTable[Sq("a1")], -16);
  EXPECT_EQ(BishopCornerTable[Sq("h8")], -16);
  EXPECT_EQ(BishopCornerTable[Sq("a8")], 112);
  EXPECT_EQ(BishopCornerTable[Sq("h1")], 112);
  for (int s = 0; s < 64; ++s) {
    EXPECT_EQ(BishopCornerTable[s], BishopCornerTable[Transpose(s)]);
    EXPECT_EQ(BishopCornerTable[s], BishopCornerTable[Rotate(s)]);
    EXPECT_GE(BishopCornerTable[s], -16);
    EXPECT_LE(BishopCornerTable[s], 112);
    // Rising steadily away from the a1-h8 diagonal.
    if ((s & 7) < 7 && (s & 7) >= (s >> 3)) {
      const int rise = BishopCornerTable[s + 1] - BishopCornerTable[s];
      // Going from a1 (−16) to a8 (112) is 128 over seven steps, for example five steps of 18 and
      // two of 19.
      EXPECT_TRUE(rise == 18 || rise == 19) << s;
    }
  }
}

TEST(SquareTables, BishopColourCornerTable) {
  EXPECT_EQ(BishopColourCornerTable[Sq("a1")], -48);
  EXPECT_EQ(BishopColourCornerTable[Sq("h8")], -48);
  for (const char* centre : {"d4", "d5", "e4", "e5"}) EXPECT_EQ(BishopColourCornerTable[Sq(centre)], 0);
  for (int s = 0; s < 64; ++s) {
    EXPECT_EQ(BishopColourCornerTable[s], BishopColourCornerTable[Transpose(s)]);
    EXPECT_EQ(BishopColourCornerTable[s], BishopColourCornerTable[Rotate(s)]);
    const bool edge = (s & 7) == 0 || (s & 7) == 7 || (s >> 3) == 0 || (s >> 3) == 7;
    const bool darkCorner = s == Sq("a1") || s == Sq("h8");
    // Apart from a1 and h8, every edge square lies between −42 and −6.
    if (edge && !darkCorner) {
      EXPECT_GE(BishopColourCornerTable[s], -42) << s;
      EXPECT_LE(BishopColourCornerTable[s], -6) << s;
    }
    EXPECT_LE(BishopColourCornerTable[s], 0);
  }
  // Along the edge from a dark corner: -42 next to it, then 6 less danger per step.
  for (int rank = 1; rank < 8; ++rank) EXPECT_EQ(BishopColourCornerTable[rank], -48 + 6 * rank);
}

TEST(SquareTables, PawnColourWeights) {
  for (const char* square : {"c2", "d2", "e2", "f2", "c7", "d7", "e7", "f7"}) EXPECT_EQ(PawnColourWeights[Sq(square)], 4);
  for (const char* square : {"d4", "d5", "e4", "e5"}) EXPECT_EQ(PawnColourWeights[Sq(square)], 12);
  const int fourthRank[8] = {0, 4, 8, 12, 12, 8, 4, 0};
  // Index file·8 + 3 is the fourth rank. The mirrors carry this row to the fifth rank, and
  // transposition carries it to the d- and e-files.
  for (int file = 0; file < 8; ++file) EXPECT_EQ(PawnColourWeights[file * 8 + 3], fourthRank[file]);
  for (int s = 0; s < 64; ++s) {
    EXPECT_EQ(PawnColourWeights[s], PawnColourWeights[MirrorRanks(s)]);
    EXPECT_EQ(PawnColourWeights[s], PawnColourWeights[MirrorFiles(s)]);
    EXPECT_EQ(PawnColourWeights[s], PawnColourWeights[Transpose(s)]);
  }
}

}  // namespace
}  // namespace zeltomax::test
