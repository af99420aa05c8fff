// The whole static evaluation: symmetry over many positions, known values of the
// special endgames, scaling, the king-shelter cache and the flags.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "chess/endgame.h"
#include "chess/evaluator.h"
#include "chess/king_patterns.h"
#include "chess/position.h"
#include "chess_fen.h"
#include "chess_tables.h"
#include "test_positions.h"

namespace zelto {
namespace {

struct Eval {
  int score = 0;
  int threats[2] = {0, 0};
  std::uint8_t flags = 0;
  bool operator==(const Eval& o) const {
    return score == o.score && threats[0] == o.threats[0] && threats[1] == o.threats[1] && flags == o.flags;
  }
};

std::ostream& operator<<(std::ostream& os, const Eval& e) {
  return os << e.score << " (" << e.threats[0] << ", " << e.threats[1] << ") flags " << int(e.flags);
}

Eval evaluate(Evaluator& evaluator) {
  Eval e;
  evaluator.evaluate(e.score, e.threats, e.flags);
  return e;
}

class EvaluationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::init_chess_tables(); }
  Eval evaluate_fen(const std::string& fen) {
    EXPECT_TRUE(pos_.setFen(fen)) << fen;
    return evaluate(evaluator_);
  }
  Position pos_;
  Evaluator evaluator_{pos_};
};

TEST_F(EvaluationTest, ColourFlipNegatesTheScoreAndSwapsTheThreats) {
  Position flippedPos;
  Evaluator flipped(flippedPos);
  for (const std::string& fen : test::perft_position_fens()) {
    const Eval e = evaluate_fen(fen);
    ASSERT_TRUE(flippedPos.setFen(test::colour_flip(fen)));
    const Eval f = evaluate(flipped);
    EXPECT_EQ(f.score, -e.score) << fen;
    EXPECT_EQ(f.threats[WHITE], e.threats[BLACK]) << fen;
    EXPECT_EQ(f.threats[BLACK], e.threats[WHITE]) << fen;
    EXPECT_EQ(f.flags, e.flags) << fen;
  }
}

TEST_F(EvaluationTest, LeftRightMirrorKeepsTheEvaluation) {
  Position mirroredPos;
  Evaluator mirrored(mirroredPos);
  int checked = 0;
  for (const std::string& fen : test::perft_position_fens()) {
    const Eval e = evaluate_fen(fen);
    if (pos_.state->castlingRights) continue;  // castling has no mirror image
    // Rook and two pawns against rook watches the pawn on the lowest file: one wing's rule.
    if (evaluator_.materialEntry->endgameClass == EG_KRPP_KR) continue;
    ASSERT_TRUE(mirroredPos.setFen(test::mirror_files(fen)));
    EXPECT_EQ(evaluate(mirrored), e) << fen;
    ++checked;
  }
  EXPECT_GT(checked, 150);
}

TEST_F(EvaluationTest, WarmTablesGiveTheColdResults) {
  const std::vector<std::string> fens = test::perft_position_fens();
  std::vector<Eval> cold;
  for (const std::string& fen : fens) cold.push_back(evaluate_fen(fen));
  // The same evaluator again (table hits), and a second one fed in reverse order.
  Position otherPos;
  Evaluator other(otherPos);
  for (std::size_t i = fens.size(); i-- > 0;) {
    EXPECT_EQ(evaluate_fen(fens[i]), cold[i]) << fens[i];
    ASSERT_TRUE(otherPos.setFen(fens[i]));
    EXPECT_EQ(evaluate(other), cold[i]) << fens[i];
  }
}

struct KnownCase {
  const char* fen;
  int score, whiteThreat, blackThreat;
};

TEST_F(EvaluationTest, KnownValues) {
  const KnownCase cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 1, 4, 4},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1", -1, 4, 4},
      {"8/8/4k3/8/8/3K4/8/8 w - - 0 1", 0, 20, 20},                // bare kings
      {"k7/8/8/8/8/8/8/1Q2K3 w - - 0 1", 932 + 100, 20, 20},       // KQK, lone king in the corner
      {"8/8/8/8/3k4/8/8/R3K3 b - - 0 1", 477 + 20, 20, 20},        // KRK, lone king on d4
      {"8/P7/8/8/8/8/6k1/K7 w - - 0 1", 1016, 20, 20},             // KPK won, pawn on the seventh
      {"k7/6K1/8/8/8/8/p7/8 b - - 0 1", -1016, 20, 20},            // the same for black
      {"8/k7/8/8/8/8/P7/K7 w - - 0 1", 0, 20, 20},                 // KPK drawn: rook pawn, king in front
      {"k7/P7/1K6/8/8/8/8/8 b - - 0 1", 0, 20, 20},                // KPK stalemate
      {"k7/8/8/8/8/8/8/BNK5 b - - 0 1", 290 + 267 + 30, 20, 20},   // KBNK, lone king in the wrong corner
      {"k7/8/8/8/8/8/8/NBK5 b - - 0 1", 290 + 267 + 100, 20, 20},  // KBNK, lone king in the bishop's corner
      // KRKP by its four rules: king in front of the pawn, lone pawn, escorted pawn, the rest.
      {"R7/8/8/8/1p6/8/1K6/7k w - - 0 1", 510 - 2, 20, 20},
      {"7k/8/5K2/8/1p6/8/8/R7 b - - 0 1", 510 - 4, 20, 20},
      {"R6K/8/8/8/8/2pk4/8/8 w - - 0 1", 4 * (10 - 5), 20, 20},
      {"7R/8/8/8/3k4/2p5/4K3/8 b - - 0 1", 100 + 4 * (2 - 2 + 2), 20, 20},
      // Derived by hand: pawns (7, -5), shelters -11 and -32, placements (7, -16), passers
      // (58, 11), race 7 / 4; mg 67, eg -15 wiped out by the complexity -17; phase 4; tempo 2.
      {"8/5k1p/8/1p1P4/8/8/5PK1/8 w - - 0 1", 6, 44, 32},
      // By hand: pieces (16, 6) with the bishop's outpost 5 and the hanging rook's threat 10;
      // material (-27, -23); complexity 8; phase 32; king danger 6 at weight 15; tempo 1.
      {"3r2k1/5ppp/8/3p4/1b1P4/5N2/5PPP/4R1K1 w - - 0 1", -15, 32, 12},
      // By hand: the full king danger of the black king, d = 66 + contact 62 + flight 26 +
      // supported contact 11 = 165, danger 139 plus flank 6; -167 + 90 + tempo 3.
      {"3q1rk1/5ppp/8/6NQ/8/8/5PPP/6K1 w - - 0 1", -74, 148, 4},
  };
  for (const KnownCase& c : cases) {
    const Eval e = evaluate_fen(c.fen);
    EXPECT_EQ(e.score, c.score) << c.fen;
    EXPECT_EQ(e.threats[WHITE], c.whiteThreat) << c.fen;
    EXPECT_EQ(e.threats[BLACK], c.blackThreat) << c.fen;
  }
}

// A won pawn ending is worth a little more the further its pawn has gone, and black's
// values mirror white's, so that neither side would rather keep its pawn back.
TEST_F(EvaluationTest, WonPawnEndingsGainAsThePawnAdvancesForEitherColour) {
  struct Case {
    const char* fen;  // white's pawn on the d-file, its king guarding d8, black's far away
    int score;
  };
  const Case cases[] = {
      {"8/2K5/8/8/8/8/3P4/7k w - - 0 1", 1011}, {"8/2K5/8/8/8/3P4/8/7k w - - 0 1", 1012},
      {"8/2K5/8/8/3P4/8/8/7k w - - 0 1", 1013}, {"8/2K5/8/3P4/8/8/8/7k w - - 0 1", 1014},
      {"8/2K5/3P4/8/8/8/8/7k w - - 0 1", 1015}, {"8/2KP4/8/8/8/8/8/7k w - - 0 1", 1016},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(evaluate_fen(c.fen).score, c.score) << c.fen;
    EXPECT_EQ(evaluate_fen(test::colour_flip(c.fen)).score, -c.score) << test::colour_flip(c.fen);
  }
}

TEST_F(EvaluationTest, DrawnSpecialEndgamesLoseTheirThreatsAfterThreeMoves) {
  ASSERT_TRUE(pos_.setFen("8/8/4k3/8/8/3K4/8/8 w - - 0 1"));
  pos_.ply = 0;
  const Move moves[] = {make_move(26, 27), make_move(37, 45), make_move(27, 26), make_move(45, 37)};
  for (Move m : moves) {
    EXPECT_EQ(evaluate(evaluator_).threats[WHITE], 20);
    pos_.doMove(m, false);
  }
  EXPECT_EQ(pos_.ply, 4u);
  const Eval e = evaluate(evaluator_);
  EXPECT_EQ(e.score, 0);
  EXPECT_EQ(e.threats[WHITE], 0);
  EXPECT_EQ(e.threats[BLACK], 0);
}

// A drawn ending scaled to nothing keeps only the side-to-move term (at most 4) and a
// few points left by a factor of 1 or 2 out of 64.
constexpr int DRAW_BAND = 10;

TEST_F(EvaluationTest, TextbookDrawsScoreInTheDrawBand) {
  const char* const draws[] = {
      "8/8/4k3/8/8/8/8/2NNK3 w - - 0 1",      // two knights cannot force mate
      "k7/8/8/8/8/8/P7/2B1K3 w - - 0 1",      // rook pawn with the wrong bishop, king in the corner
      "8/1b6/4k3/4P3/8/8/8/2B1K3 w - - 0 1",  // opposite bishops, king blockading on the other colour
      "k7/8/8/8/8/P7/P7/4K3 w - - 0 1",       // doubled rook pawns, king in front
      "4k3/8/r7/8/4P3/4K3/8/4R3 w - - 0 1",   // rook ending, defending rook on the third rank from the pawn's side
  };
  for (const char* fen : draws) {
    const int score = evaluate_fen(fen).score;
    EXPECT_LE(std::abs(score), DRAW_BAND) << fen;
    EXPECT_LE(std::abs(evaluate_fen(test::colour_flip(fen)).score), DRAW_BAND) << fen;
  }
}

struct ScaleCase {
  const char* fen;
  int v, scaled;
};

TEST_F(EvaluationTest, ScaleFactorActsForTheRightSide) {
  const ScaleCase cases[] = {
      {"4k3/8/8/8/8/8/P6P/4K3 w - - 0 1", 100, 400},    // pawns on both rook files: times four
      {"4k3/8/8/8/8/8/P6P/4K3 w - - 0 1", -100, -100},  // the pawns' side behind: its rule stays out
      {"k7/8/8/8/8/7P/7P/6K1 w - - 0 1", 100, 100},     // rook pawns not yet passed, king far away: won
      {"7k/8/8/8/8/7P/7P/6K1 w - - 0 1", 100, 0},       // the king in front of the leading pawn holds
      {"6k1/7p/7p/8/8/8/8/K7 b - - 0 1", -100, -100},   // the same for black
      {"6k1/7p/7p/8/8/8/8/7K b - - 0 1", -100, 0},
      // Rook pawns too far back to be kept as passed pawns, the king far from their file: won.
      // The front pawn is watched, never a1 for want of a passed pawn.
      {"8/8/8/k7/6K1/7P/7P/8 w - - 0 1", 100, 100},
      {"8/7p/7p/6k1/K7/8/8/8 b - - 0 1", -100, -100},
      {"4k3/8/4np2/8/8/8/8/2QQK3 w - - 0 1", 64, 76},  // generic class, strong side to move: 76/64
      {"4k3/8/4np2/8/8/8/8/2QQK3 b - - 0 1", 64, 75},  // the other side to move
      {"4k3/8/8/8/8/8/PP6/1b2K3 w - - 0 1", -100, 0},  // KPPKB: the bishop side ahead cannot win
      {"4k3/8/8/8/8/8/PP6/1b2K3 w - - 0 1", 100, 100},
      {"8/k7/8/8/8/8/P6p/K7 w - - 0 1", 100, 0},            // KPKP: white's pawn ending is drawn
      {"8/k7/8/8/8/8/P6p/K7 w - - 0 1", -100, -100},        // black's is won
      {"4k3/8/8/8/8/8/P7/1RB1K1rb w - - 0 1", 100, 13},     // KRBP-KRB, opposite bishops: 8/64
      {"4k3/8/8/8/8/8/P7/1RB1K1rb w - - 0 1", -100, -100},  // the side without the pawn ahead: no rule
      {"4k3/8/r7/8/4P3/4K3/8/4R3 w - - 0 1", -100, -100},   // KRPKR with the pawn's side behind
      {"1k6/8/p7/8/P7/8/P7/4K3 w - - 0 1", 100, 0},            // KPPKP: rook pawns below the black pawn, king in front
      {"6k1/8/8/8/7P/8/8/1K3B2 w - - 0 1", 100, 0},            // KBPK: the light bishop cannot cover h8
      {"6k1/8/8/8/7P/8/8/1K2B3 w - - 0 1", 100, 100},          // the dark bishop can
      {"7K/8/8/8/8/8/1kp5/3Q4 w - - 0 1", 100, 6},             // KQKP: c-pawn on its seventh, far king: 4/64
      {"8/8/8/4P3/8/8/2b5/k1N1K3 w - - 0 1", 100, 50},         // KNPKB: king 7 from the queening square: 32/64
      {"8/5pk1/4r3/8/Q7/8/2K5/8 w - - 0 1", 100, 0},           // KQ-KRP fortress: rook on the sixth guarded by a pawn
      {"1r6/8/6k1/6p1/8/5PP1/8/R1K5 w - - 0 1", 100, 31},      // KRPP-KRP: two pawns below the king on rank 6: 20/64
      {"8/4b3/2k5/8/1P1P4/5B2/8/5K2 w - - 0 1", 100, 13},      // KBPP-KB, opposite bishops, files two apart: 8/64
  };
  for (const ScaleCase& c : cases) {
    ASSERT_TRUE(pos_.setFen(c.fen)) << c.fen;
    evaluate(evaluator_);  // leaves the material and pawn entries of the position
    EXPECT_EQ(evaluator_.scaleFactor(c.v), c.scaled) << c.fen << " v " << c.v;
  }
}

// KRPP against KR with fewer than two passers kept: the defending king holds in front of the
// lowest pawn (lowest file; on it the pawn nearer its own side's first rank), 16/64, or
// within one file of it, 24/64, whatever it does against the other pawn. Each case also
// with colours flipped, where the lowest file stays and the ranks turn round.
TEST_F(EvaluationTest, TwoRookPawnsRuleWatchesTheLowestPawn) {
  const ScaleCase cases[] = {
      {"7r/8/4k3/P7/8/8/4P3/3R2K1 w - - 0 1", 100, 100},  // in front of the rearmost pawn, e2, far from a5
      {"7r/8/1k6/P7/8/8/4P3/3R2K1 w - - 0 1", 100, 38},   // beside a5, far from the rearmost pawn
      {"7r/k7/P7/8/8/8/7P/3R2K1 w - - 0 1", 100, 25},     // in front of a6, the leading pawn
      {"7r/8/8/P7/k7/8/P7/3R2K1 w - - 0 1", 100, 25},     // doubled: in front of a2, behind a5
      {"r7/6k1/8/8/8/1P4P1/8/3RK3 w - - 0 1", 100, 100},  // no passer: g3 is not the lowest pawn
      {"7r/1k6/8/8/8/1P4P1/8/3KR3 w - - 0 1", 100, 25},   // in front of b3
  };
  for (const ScaleCase& c : cases) {
    for (const bool flipped : {false, true}) {
      const std::string fen = flipped ? test::colour_flip(c.fen) : c.fen;
      ASSERT_TRUE(pos_.setFen(fen)) << fen;
      evaluate(evaluator_);
      EXPECT_EQ(evaluator_.scaleFactor(flipped ? -c.v : c.v), flipped ? -c.scaled : c.scaled) << fen;
    }
  }
}

TEST_F(EvaluationTest, KingShelterIsCachedPerKingSquareAndCastlingRights) {
  // A king on h1 behind an enemy pawn on h2: deep pawn (-1 subtracted) and the corner bonus.
  evaluate_fen("k6r/8/8/8/8/8/7p/R6K w - - 0 1");
  KingCache& white = evaluator_.pawnEntry->kingCache[WHITE];
  EXPECT_EQ(white.kingSquare, sq::H1);
  EXPECT_EQ(white.shelter, -32 + 1 + 157);
  EXPECT_EQ(white.storm, 13);
  EXPECT_EQ(white.placement, make_score(90, -18));

  // Pieces move, king and rights stay: the cached values are used as they are.
  white.shelter = 999;
  evaluate_fen("k6r/8/8/8/8/8/7p/1R5K w - - 0 1");
  EXPECT_EQ(evaluator_.pawnEntry->kingCache[WHITE].shelter, 999);

  struct Case {
    const char* fen;
    Score placement;
  };
  const Case cases[] = {
      {"r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1", make_score(76, 73)},
      {"r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w Qkq - 0 1", make_score(70, 49)},
      {"r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w kq - 0 1", make_score(73, 31)},
  };
  for (const Case& c : cases) {
    evaluate_fen(c.fen);
    EXPECT_EQ(evaluator_.pawnEntry->kingCache[WHITE].placement, c.placement) << c.fen;
    EXPECT_EQ(evaluator_.pawnEntry->kingCache[BLACK].placement, make_score(76, 73)) << c.fen;
  }
}

TEST_F(EvaluationTest, FlagsTellQuietPositionsAndThreats) {
  struct Case {
    const char* fen;
    std::uint8_t flags;
  };
  const Case cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", EVAL_QUIET},
      {"rnbqkbnr/pppp1ppp/8/4p3/3P4/8/PPP1PPPP/RNBQKBNR w KQkq - 0 1", 0},  // d4 attacks e5
      {"rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", 0},  // en passant is possible
      // A passer on the sixth with a free path threatens the side to move, or the other side.
      {"4k2r/8/P7/8/8/8/8/4K2R b - - 0 1", EVAL_THREAT_SIDE_TO_MOVE},
      {"4k2r/8/P7/8/8/8/8/4K2R w - - 0 1", EVAL_THREAT_OTHER_SIDE},
      // A queen contact check on h7 threatens the king of the side not to move.
      {"3q1rk1/5ppp/8/6NQ/8/8/5PPP/6K1 w - - 0 1", EVAL_THREAT_OTHER_SIDE},
  };
  for (const Case& c : cases) EXPECT_EQ(evaluate_fen(c.fen).flags, c.flags) << c.fen;
}

TEST_F(EvaluationTest, ThreatPatterns) {
  // A hanging knight: value 325, urgency 3 + 1 when its side is not to move.
  const KingPatternRecord& knight = KingPatternTable[king_pattern_index(KNIGHT, false, false, true, false)];
  EXPECT_EQ(knight.count, 1);
  EXPECT_EQ(knight.value, 325);
  EXPECT_EQ(knight.level, 4);
  EXPECT_EQ(knight.weight, 126);
  EXPECT_EQ(knight.flags, 0);
  const KingPatternRecord& queen = KingPatternTable[king_pattern_index(QUEEN, true, true, true, true)];
  EXPECT_EQ(queen.value, 1010);
  EXPECT_EQ(queen.level, 7);
  EXPECT_EQ(queen.weight, 36 * 3 >> 2);
  EXPECT_EQ(queen.flags, EVAL_THREAT_SIDE_TO_MOVE);
  const KingPatternRecord& rook = KingPatternTable[king_pattern_index(ROOK, false, true, false, false)];
  EXPECT_EQ(rook.count, 0);
  EXPECT_EQ(rook.level, 2);
  EXPECT_EQ(rook.weight, 11);

  // A knight attacked by a pawn adds 325 / 2 to its side's threat sum when the other side is
  // to move, 325 / 16 when its own side is.
  evaluate_fen("4k3/8/8/4p3/3N4/8/8/4K3 b - - 0 1");
  const int threatBlackToMove = evaluator_.threatSum[WHITE];
  evaluate_fen("4k3/8/8/4p3/3N4/8/8/4K3 w - - 0 1");
  EXPECT_EQ(threatBlackToMove - evaluator_.threatSum[WHITE], 162 - 20);
}

}  // namespace
}  // namespace zelto
