// King and pawn against king, every legal position: the start-up bitbase and the
// evaluation's verdict against the real KPvK table.
#include <gtest/gtest.h>

#include "chess/evaluator.h"
#include "chess/kpk_bitbase.h"
#include "chess/position.h"
#include "syzygy/tbprobe.h"
#include "tb_test_support.h"

namespace zelto {
namespace {

// The FEN of kings and one pawn, or empty when the men overlap.
std::string kpk_fen(int strong, Square strongKing, Square weakKing, Square pawn, int sideToMove) {
  if (strongKing == weakKing || strongKing == pawn || weakKing == pawn) return {};
  char board[8][9] = {};
  for (auto& row : board) std::fill(row, row + 8, '1');
  auto put = [&](Square s, char c) { board[7 - rank_of(s)][file_of(s)] = c; };
  put(strongKing, strong == WHITE ? 'K' : 'k');
  put(weakKing, strong == WHITE ? 'k' : 'K');
  put(pawn, strong == WHITE ? 'P' : 'p');
  std::string fen;
  for (int r = 0; r < 8; ++r) fen += std::string(board[r]) + (r < 7 ? "/" : "");
  return fen + (sideToMove == WHITE ? " w - - 0 1" : " b - - 0 1");
}

TEST(KpkOracle, BitbaseAndEvaluationAgreeWithTheTable) {
  test::load_tables(test::syzygy_dir());
  Position pos;
  Evaluator evaluator(pos);
  int positions = 0, wins = 0;
  for (int strong = WHITE; strong <= BLACK; ++strong)
    for (Square pawn = 0; pawn < 64; ++pawn) {
      if (rank_of(pawn) == 0 || rank_of(pawn) == 7) continue;
      for (Square sk = 0; sk < 64; ++sk)
        for (Square wk = 0; wk < 64; ++wk)
          for (int stm = WHITE; stm <= BLACK; ++stm) {
            const std::string fen = kpk_fen(strong, sk, wk, pawn, stm);
            if (fen.empty() || distance(sk, wk) < 2) continue;
            ASSERT_TRUE(pos.setFen(fen)) << fen;
            // The side not to move must not be in check.
            if (pos.attackersTo(stm, pos.kingSquare(stm ^ 1))) continue;
            int success = 0;
            const int wdl = probe_wdl(pos, empty_history(), &success);
            ASSERT_TRUE(success) << fen;
            const bool tableWin = (stm == strong ? wdl : -wdl) == 2;
            const bool bitbaseWin = kpk_probe(kpk_probe_index(strong, stm, sk, wk, pawn));
            ASSERT_EQ(bitbaseWin, tableWin) << fen;

            int score = 0, threats[2];
            std::uint8_t flags = 0;
            evaluator.evaluate(score, threats, flags);
            const int strongScore = strong == WHITE ? score : -score;
            // A won ending scores a queen and more for the pawn's side; anything else is a draw.
            ASSERT_EQ(strongScore >= 1010, tableWin) << fen << " eval " << score;
            if (!tableWin) {
              ASSERT_EQ(score, 0) << fen;
            }
            ++positions;
            wins += tableWin;
          }
    }
  // The bitbase's counts cover pawns on files a-d with white as the pawn's side: the
  // enumeration here has both wings and both colours.
  EXPECT_EQ(positions, 4 * (81664 + 84012));
  EXPECT_EQ(wins, 4 * (62480 + 48802));
}

}  // namespace
}  // namespace zelto
