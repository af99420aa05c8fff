#include "chess/kpk_bitbase.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "chess/bitboard.h"
#include "chess/evaluator.h"
#include "chess/position.h"
#include "chess_tables.h"
#include "process_harness.h"

namespace zelto {
namespace {

class KpkBitbaseTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::init_chess_tables(); }
};

TEST_F(KpkBitbaseTest, CountsOfTheFinishedBitbase) {
  std::vector<std::uint8_t> work(KPK_INDEX_COUNT);
  kpk_classify(work.data());
  int invalid = 0, undecided = 0, valid[2] = {}, won[2] = {}, bits = 0;
  for (int index = 0; index < KPK_INDEX_COUNT; ++index) {
    const int strongToMove = index & 1;
    bits += kpk_probe(index);
    if (work[index] == KPK_INVALID) {
      ++invalid;
      continue;
    }
    ++valid[strongToMove];
    won[strongToMove] += work[index] == KPK_WIN;
    undecided += work[index] == KPK_UNDECIDED;
    EXPECT_EQ(kpk_probe(index), work[index] == KPK_WIN) << index;
  }
  EXPECT_EQ(bits, 111282);
  EXPECT_EQ(valid[1], 81664);
  EXPECT_EQ(won[1], 62480);
  EXPECT_EQ(valid[0], 84012);
  EXPECT_EQ(won[0], 48802);
  EXPECT_EQ(invalid, 30932);
  EXPECT_EQ(undecided, 17826);
}

TEST_F(KpkBitbaseTest, SuccessorsLeaveOutInvalidPositions) {
  std::vector<std::uint8_t> work(KPK_INDEX_COUNT);
  kpk_classify(work.data());
  int list[KPK_MAX_STEPS + 1];
  // White Kb1, pawn d2, black Kd8, white to move: two pushes and five king steps.
  EXPECT_EQ(kpk_king_steps(work.data(), kpk_index(true, 8, 31, 25), list), 7);
  EXPECT_EQ(list[7], -1);
  // Black to move, kings in opposition on d4/d6 with the pawn on d5: d6 king may go to c7, d7, e7 only
  // (c6, e6 are guarded, c5/e5 next to the white king, d5 the defended pawn).
  EXPECT_EQ(kpk_king_steps(work.data(), kpk_index(false, 27, 29, 28), list), 3);
}

// Exact KPK by the rules of chess, independent of the bitbase's shortcuts: the pawn
// promotes to a queen or a rook, and the lone king draws only by taking the pawn or the
// new piece, by stalemate, or by a cycle. Index: ((blackToMove × 64 + white king) × 64
// + black king) × 64 + pawn; white owns the pawn.
class ExactKpk {
 public:
  ExactKpk() : value_(2 * 64 * 64 * 64, UNKNOWN) {
    for (int i = 0; i < static_cast<int>(value_.size()); ++i)
      if (!legal(i)) value_[i] = ILLEGAL;
    for (bool changed = true; changed;) {
      changed = false;
      for (int i = 0; i < static_cast<int>(value_.size()); ++i) {
        if (value_[i] != UNKNOWN) continue;
        const int v = solve(i);
        if (v != UNKNOWN) value_[i] = static_cast<std::int8_t>(v), changed = true;
      }
    }
  }
  // -1 illegal, 1 white wins, 0 draw.
  int value(bool blackToMove, Square wk, Square bk, Square pawn) const {
    const int v = value_[index(blackToMove, wk, bk, pawn)];
    return v == ILLEGAL ? -1 : v == WIN ? 1 : 0;
  }

 private:
  static constexpr std::int8_t DRAW = 0, WIN = 1, UNKNOWN = 2, ILLEGAL = 3;
  static int index(bool blackToMove, Square wk, Square bk, Square p) {
    return ((blackToMove * 64 + wk) * 64 + bk) * 64 + p;
  }
  static bool adjacent(Square a, Square b) { return distance(a, b) <= 1; }
  static bool legal(int i) {
    const Square p = i & 63, bk = (i >> 6) & 63, wk = (i >> 12) & 63;
    const bool blackToMove = i >> 18;
    if (wk == bk || wk == p || bk == p || adjacent(wk, bk) || rank_of(p) == 0 || rank_of(p) == 7) return false;
    return blackToMove || !(PawnAttacks[WHITE][p] & square_bb(bk));
  }
  // Black to move after the pawn became `queen ? Q : R` on q.
  static int after_promotion(Square wk, Square bk, Square q, bool queen) {
    if (adjacent(bk, q) && !adjacent(wk, q)) return DRAW;
    const Bitboard occupancy = square_bb(wk) | square_bb(q);
    const Bitboard guarded = KingAttacks[wk] | (queen ? queen_attacks(q, occupancy) : rook_attacks(q, occupancy));
    if (KingAttacks[bk] & ~guarded) return WIN;  // a lone king against a queen or rook loses
    return (guarded & square_bb(bk)) ? WIN : DRAW;
  }
  int solve(int i) const {
    const Square p = i & 63, bk = (i >> 6) & 63, wk = (i >> 12) & 63;
    if (!(i >> 18)) {  // white: one winning move is enough
      int moves = 0, draws = 0;
      auto see = [&](int v) {
        ++moves, draws += v == DRAW;
        return v == WIN;
      };
      for (Bitboard b = KingAttacks[wk]; b;) {
        const Square t = pop_lsb(b);
        if (t != p && !adjacent(t, bk) && see(value_[index(true, t, bk, p)])) return WIN;
      }
      if (p + 1 != wk && p + 1 != bk) {
        if (rank_of(p + 1) == 7) {
          const int v = std::max(after_promotion(wk, bk, p + 1, true), after_promotion(wk, bk, p + 1, false));
          if (see(v)) return WIN;
        } else if (see(value_[index(true, wk, bk, p + 1)])) {
          return WIN;
        }
        if (rank_of(p) == 1 && p + 2 != wk && p + 2 != bk && see(value_[index(true, wk, bk, p + 2)])) return WIN;
      }
      return draws == moves ? DRAW : UNKNOWN;
    }
    int moves = 0, wins = 0;  // black: one drawing move is enough
    for (Bitboard b = KingAttacks[bk]; b;) {
      const Square t = pop_lsb(b);
      if (adjacent(t, wk) || (PawnAttacks[WHITE][p] & square_bb(t))) continue;
      ++moves;
      if (t == p) return DRAW;
      const int v = value_[index(false, wk, t, p)];
      if (v == DRAW) return DRAW;
      wins += v == WIN;
    }
    if (moves == 0) return (PawnAttacks[WHITE][p] & square_bb(bk)) ? WIN : DRAW;
    return wins == moves ? WIN : UNKNOWN;
  }
  std::vector<std::int8_t> value_;
};

TEST_F(KpkBitbaseTest, AgreesWithExactKpkEverywhere) {
  const ExactKpk exact;
  int positions = 0;
  for (int blackToMove = 0; blackToMove < 2; ++blackToMove)
    for (Square wk = 0; wk < 64; ++wk)
      for (Square bk = 0; bk < 64; ++bk)
        for (Square p = 0; p < 32; ++p) {
          const int v = exact.value(blackToMove, wk, bk, p);
          const int index = kpk_index(!blackToMove, wk, bk, p);
          if (v < 0) continue;
          ++positions;
          ASSERT_EQ(kpk_probe(index), v == 1)
              << "wk " << wk << " bk " << bk << " pawn " << p << " black to move " << blackToMove;
        }
  EXPECT_EQ(positions, 81664 + 84012);
}

// Sets a king-and-pawn position on the board directly (faster than FEN text).
void set_kpk(Position& pos, int pawnSide, Square strongKing, Square weakKing, Square pawn, int sideToMove) {
  std::fill(std::begin(pos.board), std::end(pos.board), NO_PIECE);
  pos.board[strongKing] = make_piece(pawnSide, KING);
  pos.board[weakKing] = make_piece(pawnSide ^ 1, KING);
  pos.board[pawn] = make_piece(pawnSide, PAWN);
  pos.sideToMove = sideToMove;
  pos.state = pos.stateBase;
  pos.state->castlingRights = 0;
  pos.state->epSquare = SQ_NONE;
  pos.state->rule50 = 0;
  pos.rebuildBitboards();
  pos.initState();
}

// The evaluation's KPK: 1010 + the pawn's rank for a win, 0 otherwise, on all files and
// for either colour (black's value the exact negation of white's).
TEST_F(KpkBitbaseTest, EvaluationWinsExactlyTheWonPositions) {
  const ExactKpk exact;
  Position pos;
  Evaluator evaluator(pos);
  int wins = 0;
  for (int blackToMove = 0; blackToMove < 2; ++blackToMove)
    for (Square wk = 0; wk < 64; ++wk)
      for (Square bk = 0; bk < 64; ++bk)
        for (Square p = 0; p < 64; ++p) {
          // The exact table holds files a-d; files e-h are their mirror images.
          const int mirror = file_of(p) >= 4 ? 56 : 0;
          const int v = exact.value(blackToMove, wk ^ mirror, bk ^ mirror, p ^ mirror);
          if (v < 0) continue;
          const int expected = v == 1 ? 1010 + rank_of(p) : 0;
          wins += v;
          int score = 0, threats[2];
          std::uint8_t flags;
          set_kpk(pos, WHITE, wk, bk, p, blackToMove ? BLACK : WHITE);
          evaluator.evaluate(score, threats, flags);
          ASSERT_EQ(score, expected) << "white pawn: wk " << wk << " bk " << bk << " p " << p << " stm " << blackToMove;
          set_kpk(pos, BLACK, wk ^ 7, bk ^ 7, p ^ 7, blackToMove ? WHITE : BLACK);
          evaluator.evaluate(score, threats, flags);
          ASSERT_EQ(score, -expected) << "black pawn: wk " << wk << " bk " << bk << " p " << p << " stm "
                                      << blackToMove;
        }
  EXPECT_EQ(wins, 2 * (62480 + 48802));
}

// Every KPvK position of the Syzygy sample: a win for the pawn's side exactly when the bit is set.
TEST_F(KpkBitbaseTest, AgreesWithTheSyzygySample) {
  std::ifstream in(test::shared_dir() + "/syzygy/expected.tsv");
  ASSERT_TRUE(in) << "missing syzygy/expected.tsv";
  int checked = 0;
  Position pos;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string fen;
    int wdl = 0;
    std::getline(fields, fen, '\t');
    fields >> wdl;
    ASSERT_TRUE(pos.setFen(fen));
    if (popcount(pos.occupied()) != 3 || popcount(pos.byType[PAWN]) != 1) continue;
    const int strong = (pos.byColour[WHITE] & pos.byType[PAWN]) ? WHITE : BLACK;
    const int index = kpk_probe_index(strong, pos.sideToMove, pos.kingSquare(strong), pos.kingSquare(strong ^ 1),
                                      lsb(pos.byType[PAWN]));
    const bool strongWins = pos.sideToMove == strong ? wdl == 2 : wdl == -2;
    EXPECT_EQ(kpk_probe(index), strongWins) << fen;
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace zelto
