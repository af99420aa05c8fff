/*
 * Tests the Evaluator's material and pawn hash tables. It covers construction, including the exit
 * with a message when a table allocation fails, table masks and alignment, the contents of
 * material and pawn entries for hand-built positions, colour-flip symmetry of both entries over
 * the perft position list, and that probing a position again returns what the first probe
 * computed. Each test binds an Evaluator to its own Position, and each setFen changes what
 * probeMaterial and probePawns then read. The chess tables are initialised once per suite; the
 * allocation cases initialise them again inside the dying child.
 */
#include "chess/evaluator.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "chess/endgame.h"
#include "chess/position.h"
#include "chess_fen.h"
#include "chess_tables.h"
#include "platform/aligned_memory.h"
#include "test_positions.h"

namespace zelto {
namespace {

class EvaluatorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::init_chess_tables(); }
};

// s ^ 7 flips the low three bits, the rank within a file, so a1 (0) goes to a8 (7) and b3 (10) to
// b6 (13).
Bitboard flip_ranks(Bitboard b) {
  Bitboard flipped = 0;
  for (Square s = 0; s < 64; ++s)
    if (b & square_bb(s)) flipped |= square_bb(s ^ 7);
  return flipped;
}

// ---- Allocation ----------------------------------------------------------------------

int allocationsLeft = 0;
// Returns zeroed memory for the first allocationsLeft requests and nullptr afterwards; the
// post-decrement lets a count of 1 pass exactly one request.
void* fails_after_some(std::size_t bytes) { return allocationsLeft-- > 0 ? std::calloc(1, bytes) : nullptr; }

// Called only inside EXPECT_EXIT, whose child process keeps the replaced allocator and the counter
// away from the other tests; the constructor is expected to exit before returning.
void construct_with_allocations(int succeeding) {
  test::init_chess_tables();
  Position pos;
  allocationsLeft = succeeding;
  platform::set_raw_allocator(fails_after_some);
  Evaluator evaluator(pos);
}

// With no allocation succeeding, the 7936kb request fails first; with one succeeding, the 768kb
// request fails, so the constructor asks for the larger table first.
TEST_F(EvaluatorTest, FailedTableAllocationEndsTheProgram) {
  // The threadsafe style re-executes the test binary for the child instead of forking the current
  // process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(construct_with_allocations(0), ::testing::ExitedWithCode(1),
              "^Could not allocate 7936kb for hashtable\\.\n$");
  EXPECT_EXIT(construct_with_allocations(1), ::testing::ExitedWithCode(1),
              "^Could not allocate 768kb for hashtable\\.\n$");
}

TEST_F(EvaluatorTest, TablesArePowersOfTwoOnCacheLines) {
  Position pos;
  Evaluator evaluator(pos);
  // A mask equal to the entry count minus one selects a slot by bitwise and only when the count is
  // a power of two.
  EXPECT_EQ(evaluator.pawnTable.mask, PAWN_TABLE_ENTRIES - 1);
  EXPECT_EQ(evaluator.materialTable.mask, MATERIAL_TABLE_ENTRIES - 1);
  // Both tables must start on a 64-byte boundary.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(evaluator.pawnTable.entries) % 64, 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(evaluator.materialTable.entries) % 64, 0u);
  // Reads the last pawn slot straight after construction: it carries a fixed key and both king
  // caches at SQ_NONE.
  const PawnEntry& stamped = static_cast<const PawnEntry*>(evaluator.pawnTable.entries)[PAWN_TABLE_ENTRIES - 1];
  EXPECT_EQ(stamped.key, 0x12345678abcdef01ULL);
  EXPECT_EQ(stamped.kingCache[WHITE].kingSquare, SQ_NONE);
  EXPECT_EQ(stamped.kingCache[BLACK].kingSquare, SQ_NONE);
}

// ---- Material ------------------------------------------------------------------------

struct MaterialCase {
  const char* fen;
  int mg, eg;  // material score
  int phase, weightWhite, weightBlack, kingDangerWeight;
};

// Piece values read from the cases (midgame/endgame): pawn 83/103, knight 310/267, bishop 337/290,
// rook 532/477, queen 1011/932.
TEST_F(EvaluatorTest, MaterialEntries) {
  const MaterialCase cases[] = {
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", 0, 0, 0, 0, 0, 0},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0, 0, 64, 35, 35, 64},
      {"3qk3/8/8/8/8/8/8/3QK3 w - - 0 1", 0, 0, 28, 15, 15, 24},
      {"2brk3/8/8/8/8/8/8/2BRK3 w - - 0 1", 0, 0, 24, 7, 7, 14},
      {"2n1k3/8/8/8/8/8/8/2N1K3 w - - 0 1", 0, 0, 8, 3, 3, 0},
      // Bishop pair without pawns (60, 27); with all sixteen pawns (31, 22) against two knights.
      {"4k3/8/8/8/8/8/8/2B1KB2 w - - 0 1", 2 * 337 + 60, 2 * 290 + 27, 9, 4, 0, 0},
      {"1n2kn2/pppppppp/8/8/8/8/PPPPPPPP/2B1KB2 w - - 0 1", 54 + 31, 46 + 22, 36, 4, 6, 0},
      // A lone queen against three pieces loses 21 in the endgame; a lone rook gains 49 against one pawn.
      {"2b1k3/8/2n5/8/8/8/8/2QrK3 w - - 0 1", 1011 - 310 - 337 - 532, 932 - 267 - 290 - 477 - 21, 30, 15, 10, 25},
      {"4k3/4p3/8/8/8/8/8/R3K3 b - - 0 1", 532 - 83, 477 - 103 + 49, 8, 5, 0, 0},
      {"r3k3/8/8/8/8/8/4P3/4K3 w - - 0 1", 83 - 532, 103 - 477 - 49, 8, 0, 5, 0},
  };
  Position pos;
  Evaluator evaluator(pos);
  for (const MaterialCase& c : cases) {
    ASSERT_TRUE(pos.setFen(c.fen)) << c.fen;
    const MaterialEntry& e = *evaluator.probeMaterial();
    EXPECT_EQ(e.key, pos.state->materialKey);
    EXPECT_EQ(mg_value(e.score), c.mg) << c.fen;
    EXPECT_EQ(eg_value(e.score), c.eg) << c.fen;
    EXPECT_EQ(e.phase, c.phase) << c.fen;
    EXPECT_EQ(e.pieceWeight[WHITE], c.weightWhite) << c.fen;
    EXPECT_EQ(e.pieceWeight[BLACK], c.weightBlack) << c.fen;
    EXPECT_EQ(e.kingDangerWeight, c.kingDangerWeight) << c.fen;
  }
}

// For one white pawn the bonus is (-26 * 103 - 32) / 64 = -2710 / 64, truncated toward zero to
// -42; with two pawns it is -6418 / 64 = -100.
TEST_F(EvaluatorTest, OppositeBishopsScaleAndBonus) {
  struct Case {
    const char* fen;
    int scale, bonus;
  };
  const Case cases[] = {
      {"4kb2/8/8/8/8/8/4P3/2B1K3 w - - 0 1", -2, (-26 * 103 - 32) / 64},       // one pawn, no other piece
      {"4kb2/8/8/8/8/8/4P3/2B1K3 b - - 0 1", -2, (-26 * 103 - 32) / 64},       // the side to move is irrelevant
      {"r3kb2/5p2/8/8/8/8/4P3/R1B1K3 w - - 0 1", 51, 0},                       // equal pawns, two rooks: i = 1 + 4
      {"4kb2/8/8/8/8/8/3PP3/2B1K3 w - - 0 1", 29, (-31 * 2 * 103 - 32) / 64},  // two pawns: i = 4
      {"4kbb1/8/8/8/8/8/4P3/2B1K3 w - - 0 1", 0, 0},                           // two bishops against one
  };
  Position pos;
  Evaluator evaluator(pos);
  for (const Case& c : cases) {
    ASSERT_TRUE(pos.setFen(c.fen)) << c.fen;
    const MaterialEntry& e = *evaluator.probeMaterial();
    EXPECT_EQ(e.oppositeBishopsScale, c.scale) << c.fen;
    EXPECT_EQ(e.oppositeBishopsBonus, c.bonus) << c.fen;
  }
}

// ---- Pawns ---------------------------------------------------------------------------

TEST_F(EvaluatorTest, PawnStructureSets) {
  struct Case {
    const char* fen;
    Bitboard passedWhite, passedBlack, weakWhite, weakBlack;
    int passedRace, complexity;
  };
  // square_bb takes file * 8 + rank counted from 0, so c5 is 2 * 8 + 4 = 20 and h6 is 7 * 8 + 5 =
  // 61.
  constexpr Bitboard a3 = square_bb(2), b3 = square_bb(10), b5 = square_bb(12), c5 = square_bb(20), d3 = square_bb(26),
                     e5 = square_bb(36), h6 = square_bb(61);
  // Complexity sums -54 with per-case terms; the first case gives -54 + 1 + 8 = -45.
  const Case cases[] = {
      // A passer on the second rank counts for the race and the complexity but is not kept.
      {"4k3/8/8/8/8/8/P7/4K3 w - - 0 1", 0, 0, 0, 0, 9, -54 + 1 + 8},
      // d3 is backward behind c5 (e5 guards d4); c5 is passed; isolated e5 faces d3.
      {"4k3/8/8/2P1p3/8/3P4/8/4K3 w - - 0 1", c5, 0, d3, e5, 36, -54 + 1 + 3 * 8},
      // Isolated passers without an enemy pawn ahead are not weak; pawns on both wings add 5.
      {"4k3/8/7P/8/8/1p6/8/4K3 w - - 0 1", h6, b3, 0, 0, 0, -54 + 2 + 2 * 8 + 5},
      // Isolated pawns with an enemy pawn in their span are weak.
      {"4k3/8/8/1p6/8/P7/8/4K3 w - - 0 1", 0, 0, a3, b5, 0, -54 + 2 * 8},
  };
  Position pos;
  Evaluator evaluator(pos);
  for (const Case& c : cases) {
    ASSERT_TRUE(pos.setFen(c.fen)) << c.fen;
    const PawnEntry& e = *evaluator.probePawns();
    // The entry is keyed by the position's pawnKey, not by a full position key.
    EXPECT_EQ(e.key, pos.state->pawnKey);
    EXPECT_EQ(e.passed[WHITE], c.passedWhite) << c.fen;
    EXPECT_EQ(e.passed[BLACK], c.passedBlack) << c.fen;
    EXPECT_EQ(e.weak[WHITE], c.weakWhite) << c.fen;
    EXPECT_EQ(e.weak[BLACK], c.weakBlack) << c.fen;
    EXPECT_EQ(e.passedRace, c.passedRace) << c.fen;
    EXPECT_EQ(e.complexity, c.complexity) << c.fen;
  }
}

// ---- Symmetry and caching over many positions ------------------------------------------

// Above seven men the classification leaves the scale factors and the strong side as they were.
bool classified(const Position& pos) { return popcount(pos.occupied()) <= 7; }

// Compares a material entry with that of the colour-flipped position: scores negated, per-side
// weights swapped, and class, phase and opposite-bishop scale equal; scale factors and strong side
// are compared only when classified is set.
void expect_mirrored(const MaterialEntry& a, const MaterialEntry& b, bool classified, const std::string& fen) {
  EXPECT_EQ(a.score, -b.score) << fen;
  EXPECT_EQ(a.endgameClass, b.endgameClass) << fen;
  if (classified) {
    EXPECT_EQ(a.scaleStrongToMove, b.scaleStrongToMove) << fen;
    EXPECT_EQ(a.scaleWeakToMove, b.scaleWeakToMove) << fen;
    // Level material leaves the strong side with white in both positions.
    if (eg_value(a.score) != 0) {
      // Flipping colours turns WHITE into BLACK by ^ 1; STRONG_SIDE_NONE has no colour and must
      // stay as it is.
      EXPECT_EQ(a.strongSide, b.strongSide == STRONG_SIDE_NONE ? STRONG_SIDE_NONE : b.strongSide ^ 1) << fen;
    }
  }
  EXPECT_EQ(a.oppositeBishopsBonus, -b.oppositeBishopsBonus) << fen;
  EXPECT_EQ(a.oppositeBishopsScale, b.oppositeBishopsScale) << fen;
  EXPECT_EQ(a.pieceWeight[WHITE], b.pieceWeight[BLACK]) << fen;
  EXPECT_EQ(a.pieceWeight[BLACK], b.pieceWeight[WHITE]) << fen;
  EXPECT_EQ(a.phase, b.phase) << fen;
  EXPECT_EQ(a.kingDangerWeight, b.kingDangerWeight) << fen;
}

// Each bitboard of one colour must equal the other colour's bitboard with its ranks flipped, while
// file scores match file by file, since files do not move.
void expect_mirrored(const PawnEntry& a, const PawnEntry& b, const std::string& fen) {
  for (int c = WHITE; c <= BLACK; ++c) {
    EXPECT_EQ(a.pawnAttacks[c], flip_ranks(b.pawnAttacks[c ^ 1])) << fen;
    EXPECT_EQ(a.passed[c], flip_ranks(b.passed[c ^ 1])) << fen;
    EXPECT_EQ(a.weak[c], flip_ranks(b.weak[c ^ 1])) << fen;
    EXPECT_EQ(a.outposts[c], flip_ranks(b.outposts[c ^ 1])) << fen;
    EXPECT_EQ(a.conditionalOutposts[c], flip_ranks(b.conditionalOutposts[c ^ 1])) << fen;
    EXPECT_EQ(a.stopHoles[c], flip_ranks(b.stopHoles[c ^ 1])) << fen;
    for (int f = 0; f < 8; ++f) EXPECT_EQ(a.fileScore[c][f], b.fileScore[c ^ 1][f]) << fen;
  }
  // Mirroring the ranks turns light squares into dark ones.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a.bishopPawnScore[i], b.bishopPawnScore[3 - i]) << fen;
  // The flip negates passedRace, like the scores below.
  EXPECT_EQ(a.passedRace, -b.passedRace) << fen;
  // Compared byte for byte; it must not change under the flip.
  EXPECT_EQ(std::memcmp(a.shelterFile, b.shelterFile, sizeof a.shelterFile), 0) << fen;
  EXPECT_EQ(a.complexity, b.complexity) << fen;
  EXPECT_EQ(a.scoreMg, -b.scoreMg) << fen;
  EXPECT_EQ(a.scoreEg, -b.scoreEg) << fen;
}

TEST_F(EvaluatorTest, EntriesOfAColourFlippedPositionMirrorEachOther) {
  Position pos, flipped;
  Evaluator evaluator(pos), flippedEvaluator(flipped);
  const std::vector<std::string> fens = test::perft_position_fens();
  // Pins the size of the position list, so a shrunken list cannot pass the loop quietly.
  ASSERT_EQ(fens.size(), 294u);
  for (const std::string& fen : fens) {
    ASSERT_TRUE(pos.setFen(fen));
    ASSERT_TRUE(flipped.setFen(test::colour_flip(fen)));
    // Fields left stale above seven men are compared only for classified positions.
    expect_mirrored(*evaluator.probeMaterial(), *flippedEvaluator.probeMaterial(), classified(pos), fen);
    expect_mirrored(*evaluator.probePawns(), *flippedEvaluator.probePawns(), fen);
  }
}

// Bytes of a record that its computation writes (the pawn entry's king cache is written later).
constexpr std::size_t PAWN_BYTES = offsetof(PawnEntry, kingCache);

// Compares keys, score and class, then scale factors and strong side when classified, and then the
// raw bytes from oppositeBishopsBonus to the end of the two-byte kingDangerWeight, which relies on
// those fields lying in that order.
void expect_same(const MaterialEntry& a, const MaterialEntry& b, bool classified, const std::string& fen) {
  EXPECT_EQ(a.key, b.key) << fen;
  EXPECT_EQ(a.score, b.score) << fen;
  EXPECT_EQ(a.endgameClass, b.endgameClass) << fen;
  if (classified) {
    EXPECT_EQ(a.scaleStrongToMove, b.scaleStrongToMove) << fen;
    EXPECT_EQ(a.scaleWeakToMove, b.scaleWeakToMove) << fen;
    EXPECT_EQ(a.strongSide, b.strongSide) << fen;
  }
  constexpr std::size_t from = offsetof(MaterialEntry, oppositeBishopsBonus);
  constexpr std::size_t to = offsetof(MaterialEntry, kingDangerWeight) + sizeof(std::int16_t);
  EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&a) + from, reinterpret_cast<const char*>(&b) + from, to - from),
            0)
      << fen;
}

// The first pass copies each entry, since a later position may overwrite the same slot; the second
// pass probes each position again and must get the same contents back.
TEST_F(EvaluatorTest, HitsReturnWhatAMissComputed) {
  const std::vector<std::string> fens = test::perft_position_fens();
  Position pos;
  Evaluator warm(pos);
  std::vector<MaterialEntry> material;
  std::vector<PawnEntry> pawns;
  for (const std::string& fen : fens) {
    ASSERT_TRUE(pos.setFen(fen));
    material.push_back(*warm.probeMaterial());
    pawns.push_back(*warm.probePawns());
  }
  for (std::size_t i = 0; i < fens.size(); ++i) {
    ASSERT_TRUE(pos.setFen(fens[i]));
    expect_same(*warm.probeMaterial(), material[i], classified(pos), fens[i]);
    // Only the first PAWN_BYTES are compared; the king cache after them may differ between the
    // copy and the live entry.
    EXPECT_EQ(std::memcmp(warm.probePawns(), &pawns[i], PAWN_BYTES), 0) << fens[i];
  }
}

}  // namespace
}  // namespace zelto
