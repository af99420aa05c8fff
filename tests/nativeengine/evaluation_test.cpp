// The evaluation: one hand position per term with the value the rules give it, the material
// part, tempo and sign, the lazy cut, the handler dispatch, the check code, the scratch's
// place and the pawn hash.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "eval_fixture.h"
#include "eval_walk.h"
#include "nativeengine/attacks.h"
#include "nativeengine/evaluation.h"
#include "nativeengine/hash_tables.h"
#include "nativeengine/make_move.h"
#include "nativeengine/move_generation.h"
#include "nativeengine/pawn_structure.h"
#include "nativeengine/ply_stack.h"
#include "perft_walk.h"

namespace zeltomax::test {
namespace {

// ---- One row per term: a position, the colour whose term it is, and its (opening, endgame)
// in white's view, worked out by hand from the rules. Small endings carry a knight each on h1
// and h8, material no endgame rule decides, so that the full evaluation runs. The colour-flipped position must give
// the other colour the negated term.
struct TermCase {
  const char* name;
  const char* fen;
  int colour;
  EvalTerm term;
  int opening, endgame;
};

const TermCase TERM_CASES[] = {
    {"knight defended by a pawn", "4k3/8/8/4N3/3P4/8/8/4K3 w - -", WHITE, TERM_KNIGHT_DEFENDED, 4, 1},
    {"knight in front of its c-pawn", "4k3/8/8/3p4/3P4/2N5/2P5/4K3 w - -", WHITE, TERM_KNIGHT_BLOCKS_C_PAWN, -40, -40},
    {"bishop trapped on a7 by b6 and c7", "4k3/B1p5/1p6/8/8/8/8/4K3 w - -", WHITE, TERM_BISHOP_TRAPPED, -256, -256},
    {"bishop trapped on a7 by b6", "4k2n/B7/1p6/8/8/8/8/4K2N w - -", WHITE, TERM_BISHOP_TRAPPED, -128, -128},
    {"bishop on h7 with g6 and f7", "4k3/5p1B/6p1/8/8/8/8/4K3 w - -", WHITE, TERM_BISHOP_TRAPPED, -256, -256},
    {"bishop c1 behind d2 with d3 taken", "4k3/8/8/8/8/3N4/3P4/2B1K3 w - -", WHITE, TERM_BISHOP_BLOCKED, -80, -80},
    {"bishop c1 behind d2 with d3 free", "4k3/8/8/8/8/8/3P4/2B1K3 w - -", WHITE, TERM_BISHOP_BLOCKED, 0, 0},
    {"rook hemmed in by the king", "4k2n/8/8/8/8/8/8/5KRN w - -", WHITE, TERM_ROOK_HEMMED, -50, -50},
    {"hemmed rook with a pawn on its file", "4k3/8/8/8/8/6P1/8/5KR1 w - -", WHITE, TERM_ROOK_HEMMED, -100, -100},
    {"rook on a2 with the king on b1", "4k2n/8/8/8/8/8/R7/1K5N w - -", WHITE, TERM_ROOK_HEMMED, -50, -50},
    {"rook on the seventh, king on the eighth", "6kn/R7/8/8/8/8/8/4K2N w - -", WHITE, TERM_ROOK_SEVENTH, 20, 82},
    {"two rooks on the seventh", "6k1/RR6/8/8/8/8/8/4K3 w - -", WHITE, TERM_ROOK_SEVENTH, 40, 304},
    {"rook on the seventh against pawns", "8/R4pk1/8/8/8/8/8/4K3 w - -", WHITE, TERM_ROOK_SEVENTH, 5, 20},
    {"rook on an open file", "4k2n/8/8/8/8/8/8/R3K2N w - -", WHITE, TERM_ROOK_FILE, 69, 32},
    {"rook on a half-open file", "4k3/8/p7/8/8/8/8/R3K3 w - -", WHITE, TERM_ROOK_FILE, 5, 19},
    {"rook behind its free pawn", "4k3/8/8/8/8/8/P7/R3K3 w - -", WHITE, TERM_ROOK_FILE, 0, 0},
    {"knight pinned to the king", "4k2n/8/8/8/1b6/2N5/8/4K2N w - -", WHITE, TERM_KING_PINS, -32, -32},
    {"rook pinned to the king", "4k3/8/8/8/1b6/2R5/8/4K3 w - -", WHITE, TERM_KING_PINS, -48, -48},
    {"bishop on the diagonal is no pin", "4k3/8/8/8/1b6/2B5/8/4K3 w - -", WHITE, TERM_KING_PINS, 0, 0},
    {"enemy knight screening a rook", "4r1k1/8/8/4n3/8/8/8/4K3 w - -", WHITE, TERM_KING_PINS, -120, -120},
    {"knight pinned to the queen", "3rk3/8/8/8/3N4/8/8/3QK3 w - -", WHITE, TERM_QUEEN_PINS, -24, -24},
    {"rook on the queen's file is no pin", "3rk3/8/8/8/3R4/8/8/3QK3 w - -", WHITE, TERM_QUEEN_PINS, 0, 0},
    // e5 passed, isolated: (116, 57 + 16 * (2 * 2 - 10)); king distances to e6: black e8 2, white e1 5 ranks behind, 10.
    {"passed pawn with the kings' distances", "4k2n/8/8/4P3/8/8/8/4K2N w - -", WHITE, TERM_PAWN_PASSED, 116, -39},
    {"isolated pawn on an open file", "4k2n/8/8/4P3/8/8/8/4K2N w - -", WHITE, TERM_PAWN_OPEN_RULE, -74, -26},
    {"passed pawn's free path", "4k2n/8/8/4P3/8/8/8/4K2N w - -", WHITE, TERM_PASSER_FREE_PATH, 0, 6},
    {"candidate whose front square is held", "4k2n/5p2/8/4PP2/3P4/8/8/4K2N w - -", WHITE, TERM_PAWN_CANDIDATE, 90, 40},
    {"lever on the c-file", "4k2n/8/8/3p4/2P5/8/8/4K2N w - -", WHITE, TERM_PAWN_LEVER, 4, -2},
    {"connected duo on d4 and e4", "4k2n/8/8/8/3PP3/8/8/4K2N w - -", WHITE, TERM_PAWN_CONNECTED, 16, 16},
    // e3 behind e4, isolated, nothing attacking ahead: -40 (two pawns) - (6, 6) - (14, 14); then blocked, isolated.
    {"doubled isolated pawns", "4k2n/8/8/8/4P3/4P3/8/4K2N w - -", WHITE, TERM_PAWN_DOUBLED, -20, -60},
    {"doubled pawn's blocked rule", "4k2n/8/8/8/4P3/4P3/8/4K2N w - -", WHITE, TERM_PAWN_BLOCKED_RULE, -10, -26},
    {"pawns standing still", "4k2n/8/8/4p3/4P3/8/8/4K2N w - -", WHITE, TERM_PAWN_FRONT_BLOCKED, -6, -18},
    {"knight behind its pawn", "4k3/8/8/8/3P4/3N4/8/4K3 w - -", WHITE, TERM_MINOR_BEHIND_PAWN, 4, 0},
    {"queen and bishop at the king's g7", "7k/8/8/8/8/8/1B6/4K1Q1 b - -", WHITE, TERM_QUEEN_KING_ZONE, 8, 0},
    // 40 squares on ranks 1-5 less the 8 pawns; black controls none of them.
    {"space in the start position", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", WHITE, TERM_SPACE, 64, 64},
    {"king boxed in by its pawns", "6k1/5ppp/8/q7/7p/6P1/5P2/6K1 w - -", BLACK, TERM_KING_BOXED, 40, 20},
    // White shelter g1: f2 0, g3 -34, h none -90, minus the storm of h4 52: -176, booked when black has a queen.
    {"shelter and storm", "6k1/5ppp/8/q7/7p/6P1/5P2/6K1 w - -", BLACK, TERM_KING_SHELTER, -176, 0},
};

TEST(EvaluationTerms, HandPositions) {
  for (const TermCase& c : TERM_CASES) {
    SCOPED_TRACE(c.name);
    const EvalTrace trace = TraceFen(c.fen);
    EXPECT_EQ(trace.terms[c.colour][c.term].opening, c.opening);
    EXPECT_EQ(trace.terms[c.colour][c.term].endgame, c.endgame);
    const EvalTrace flipped = TraceFen(FlippedFen(c.fen));
    EXPECT_EQ(flipped.terms[c.colour ^ 1][c.term].opening, -c.opening);
    EXPECT_EQ(flipped.terms[c.colour ^ 1][c.term].endgame, -c.endgame);
  }
}

TEST(EvaluationTerms, ShelterValues) {
  struct ShelterCase {
    const char* fen;
    int white, black;
  };
  const ShelterCase cases[] = {
      {"6k1/5ppp/8/q7/7p/6P1/5P2/6K1 w - -", -176, -16},
      // e1 with both rights: the centre files (0) meet the better castled side, f-h + 35: (0 + 35) / 2.
      {"r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq -", 17, 17},
      {"r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w Qk -", 7, 17},
      {"r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w - -", 0, 0},
  };
  for (const ShelterCase& c : cases) {
    SCOPED_TRACE(c.fen);
    const EvalTrace trace = TraceFen(c.fen);
    EXPECT_EQ(trace.shelter[WHITE], c.white);
    EXPECT_EQ(trace.shelter[BLACK], c.black);
  }
}

// Ten attackers bear on the black king: the h6 pawn, both knights, both bishops, both rooks
// on the open f- and g-files (each counted twice) and the queen. The count indexes past the
// ten-entry scale, which then reads its last entry.
TEST(EvaluationTerms, KingAttackCountBeyondTheScaleIsClamped) {
  const EvalTrace trace = TraceFen("6k1/Q7/7P/4N2N/2B5/8/8/1B3RRK b - -");
  ASSERT_GE(trace.kingAttackers[WHITE], 10);
  EXPECT_EQ(trace.terms[WHITE][TERM_KING_ATTACK].opening, (128 * trace.kingAttackWeight[WHITE]) >> 5);
}

TEST(EvaluationMaterial, StartPositionIsBalanced) {
  const EvalTrace trace = TraceFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
  EXPECT_EQ(trace.material, 0);
  EXPECT_EQ(trace.materialTable, 0);
  EXPECT_EQ(trace.unscaled, 0);
  // Symmetric: the white-view sum is 0, so the mover (black) gets minus the tempo.
  EXPECT_EQ(trace.value, -EVAL_TEMPO);
}

// A second queen or a third rook or minor piece would alias into another material's entry of
// the table (two white queens into one black queen): they read as one queen and two pieces.
TEST(EvaluationMaterial, CountsAboveTheTableRangeDoNotAlias) {
  struct AliasCase {
    const char* fen;
    int table;
  };
  const AliasCase cases[] = {
      {"4k3/8/8/8/8/8/Q7/Q3K3 w - -", -111},          // as one queen
      {"4k3/8/8/8/8/8/8/RRR1K3 w - -", 5 + 5 - 16},  // as two rooks
      {"4k3/8/8/8/8/8/8/NNN1K3 w - -", -132},        // as two knights
      {"1q2k3/8/8/8/8/8/8/QQ2K3 w - -", 0},          // a queen each
  };
  for (const AliasCase& c : cases) {
    SCOPED_TRACE(c.fen);
    EXPECT_EQ(TraceFen(c.fen).materialTable, c.table);
    EXPECT_EQ(TraceFen(FlippedFen(c.fen)).materialTable, -c.table);
  }
}

// Nine queens against a bare king would reach the mate scores: the value stops below them.
TEST(EvaluationMaterial, ValueStaysBelowTheMateScores) {
  const char* fen = "4k3/8/8/1QQQQQQQ/1QQ5/8/8/4K3 b - -";
  const EvalTrace trace = TraceFen(fen);
  EXPECT_EQ(trace.phase, 31);  // the phase count of 36 reads the last PhaseWeights entry
  ASSERT_GT(trace.scaled, EVAL_LIMIT + EVAL_TEMPO);
  EXPECT_EQ(EvaluateFen(fen), EVAL_LIMIT);
  EXPECT_EQ(EvaluateFen(FlippedFen(fen)), EVAL_LIMIT);
}

// A set-up may put pawns on their first or last rank and up to fifteen men of a kind on the
// board (the signature counts no more): nothing is read outside a table (the sanitizer builds
// watch), and the value stays symmetric.
TEST(EvaluationMaterial, OddSetUpsStayInsideTheTables) {
  for (const char* fen : {"P3k3/8/8/8/8/8/8/4K2p w - -", "4k3/8/8/8/PPPPPPPP/PPPPPPP1/8/4K3 w - -",
                          "4k3/ppppppp1/pppppppp/8/8/NNNNNNNN/BBBBBBB1/4K3 b - -"}) {
    SCOPED_TRACE(fen);
    EXPECT_NEAR(EvaluateFen(fen), EvaluateFen(FlippedFen(fen)), 2);
  }
}

// With the same board, the white-view sum does not depend on the side to move: the record's
// value is that sum from the mover's view, minus the tempo.
TEST(EvaluationMaterial, SignAndTempoFollowTheMover) {
  for (const char* board : {"r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R",
                            "2kr3r/ppp2ppp/2n5/4P3/2B5/8/PPP2PPP/2KR3R", "r2q1rk1/pp3ppp/2n1b3/3p4/3P4/2NB1N2/PP3PPP/R2Q1RK1"}) {
    SCOPED_TRACE(board);
    const EvalTrace whiteToMove = TraceFen(std::string(board) + " w - -");
    const EvalTrace blackToMove = TraceFen(std::string(board) + " b - -");
    ASSERT_FALSE(whiteToMove.lazy || whiteToMove.handlerFinal);
    EXPECT_EQ(whiteToMove.scaled, blackToMove.scaled);
    EXPECT_EQ(blackToMove.value, blackToMove.scaled - EVAL_TEMPO);
    EXPECT_EQ(whiteToMove.value, -whiteToMove.scaled - EVAL_TEMPO);
  }
}

// The record after a move, with the parent's window and previous values set by hand.
PlyRecord* ChildOf(const char* fen, EngineMove move, int parentAlpha, int parentBeta) {
  PlyRecord* root = Root(fen);
  root->quickValue = 100;
  root->eval = 130;  // a positional part of 30 for the side that moved into the root
  root->alpha = parentAlpha;
  root->beta = parentBeta;
  EXPECT_NE(MakeAndTest(root, move), ILLEGAL_POSITION);
  return root + 1;
}

TEST(EvaluationLazy, CutKeepsVolatilityAndTakesNoTempo) {
  const char* fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -";
  const EngineMove move = MakeEngineMove(Sq("f1"), Sq("b5"));
  PlyRecord* child = ChildOf(fen, move, -32767, 32767);
  ASSERT_GT(child->volatility, 0);
  EvalTrace full;
  EvaluateTraced(child, &full);
  ASSERT_FALSE(full.lazy);
  EXPECT_EQ(child->volatility, 0);
  EXPECT_EQ(child->quickValue, full.material);  // white moved: the material part in its view

  child = ChildOf(fen, move, -32767, -20000);  // anything is at least the parent's beta
  const int volatility = child->volatility;
  const int value = EvaluatePly(child);
  // The parent's positional part carries over negated; no tempo.
  EXPECT_EQ(child->quickValue, full.material);
  EXPECT_EQ(value, full.material + 100 - 130);
  EXPECT_EQ(child->eval, value);
  EXPECT_EQ(child->volatility, volatility);
  EXPECT_EQ(child->checker, NOT_IN_CHECK);
}

TEST(EvaluationLazy, MarginGrowsWithVolatility) {
  const char* fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -";
  const EngineMove move = MakeEngineMove(Sq("f1"), Sq("b5"));
  EvalTrace trace;
  PlyRecord* child = ChildOf(fen, move, -32767, 32767);
  EvaluateTraced(child, &trace);
  // A beta 400 below the estimate cuts at volatility 1 (margin 336) but not at 10 (1056).
  const int beta = trace.lazyEstimate - 400;
  child = ChildOf(fen, move, -32767, beta);
  child->volatility = 1;
  EvaluateTraced(child, &trace);
  EXPECT_TRUE(trace.lazy);
  EXPECT_EQ(trace.lazyMargin, 336);
  child = ChildOf(fen, move, -32767, beta);
  child->volatility = 10;
  EvaluateTraced(child, &trace);
  EXPECT_FALSE(trace.lazy);
  // Counters past the table read its last entry.
  child = ChildOf(fen, move, -32767, beta);
  child->volatility = 250;
  EvaluateTraced(child, &trace);
  EXPECT_EQ(trace.lazyMargin, 256 + 80 * 95);
}

// ---- The handler dispatch, with stand-in handlers.
std::int32_t FinalHandler(PlyRecord*, std::int32_t, std::uint32_t, std::uint8_t, EvalScratch* scratch) {
  scratch->finalValue = 1000;
  scratch->recordScale.scale[WHITE] = 32;  // half of the advantage up to 256 goes
  return EVAL_FINAL;
}
std::int32_t AddingHandler(PlyRecord*, std::int32_t value, std::uint32_t, std::uint8_t, EvalScratch*) {
  return value + 100;
}

TEST(EvaluationHandlers, FinalValueIsScaledWithoutTempoAndSkipsTheRest) {
  const EndgameHandler finals[10] = {FinalHandler, FinalHandler, FinalHandler, FinalHandler, FinalHandler,
                                     FinalHandler, FinalHandler, FinalHandler, FinalHandler, FinalHandler};
  Root("8/8/4k3/8/8/3K4/3R4/8 b - -");  // KR v K: phase 2
  PlyRecord* record = zeltomax_tool::OpenWindowCopyOfRoot();
  record->volatility = 7;
  EvalTrace trace;
  const int value = EvaluateTraced(record, &trace, finals);
  EXPECT_TRUE(trace.handlerFinal);
  EXPECT_EQ(value, 1000 - 128);  // white moved last: its view
  EXPECT_EQ(record->quickValue, 1000);
  EXPECT_EQ(record->volatility, 0);
  EXPECT_EQ(record->checker, NOT_IN_CHECK);

  Root("8/8/4k3/8/8/3K4/3R4/8 w - -");
  record = zeltomax_tool::OpenWindowCopyOfRoot();
  EXPECT_EQ(EvaluateTraced(record, &trace, finals), -(1000 - 128));
  EXPECT_EQ(record->quickValue, -1000);
}

TEST(EvaluationHandlers, AdjustedValueFeedsTheMaterialPart) {
  const EndgameHandler adding[10] = {AddingHandler, AddingHandler, AddingHandler, AddingHandler, AddingHandler,
                                     AddingHandler, AddingHandler, AddingHandler, AddingHandler, AddingHandler};
  // Rook against knight with pawns on five files for each side: no structure scale.
  const char* fen = "4k3/pp1p1pp1/5n2/8/8/8/PP1P1PP1/3RK3 b - -";
  Root(fen);
  EvalTrace plain, adjusted;
  EvaluateTraced(zeltomax_tool::OpenWindowCopyOfRoot(), &plain);
  Root(fen);
  EvaluateTraced(zeltomax_tool::OpenWindowCopyOfRoot(), &adjusted, adding);
  ASSERT_LE(plain.phase, 9);
  ASSERT_EQ(plain.recordScale.scale[WHITE], 0);
  EXPECT_TRUE(adjusted.handlerCalled && !adjusted.handlerFinal);
  EXPECT_EQ(adjusted.unscaled, plain.unscaled + 100);
  EXPECT_EQ(adjusted.value, plain.value + 100);
}

TEST(EvaluationHandlers, MaterialWithoutARowKeepsTheGeneralValue) {
  // A knight each; rook and knight against knight; queen against knight.
  for (const char* fen : {"4k2n/8/8/8/8/8/8/4K2N w - -", "4k2n/8/8/8/8/8/8/R3K2N b - -",
                          "4k2n/8/8/8/8/8/8/3QK3 w - -"}) {
    SCOPED_TRACE(fen);
    const EvalTrace trace = TraceFen(fen);
    EXPECT_TRUE(trace.handlerCalled);
    EXPECT_EQ(trace.handlerRule, nullptr);
    EXPECT_EQ(trace.handlerValue, trace.handlerInput);
  }
}

// ---- The scratch, the check code and the pawn hash.

TEST(EvaluationScratch, NextRecordIsUntouched) {
  Root("r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ -");
  PlyRecord* record = zeltomax_tool::OpenWindowCopyOfRoot();
  std::memset(static_cast<void*>(record + 1), 0x5a, sizeof(PlyRecord));
  PlyRecord before;
  std::memcpy(static_cast<void*>(&before), record + 1, sizeof(PlyRecord));
  EvaluatePly(record);
  EXPECT_EQ(std::memcmp(&before, record + 1, sizeof(PlyRecord)), 0);
}

// Every pseudo-legal move of the positions' trees, legal or not: the evaluation's check code
// is the attack test's.
TEST(EvaluationChecker, MatchesKingAttackersAfterEveryMove) {
  std::ifstream in(ZELTO_SHARED_DIR "/perft/random-positions.epd");
  ASSERT_TRUE(in);
  std::string line;
  zeltomax_tool::PerftCase test;
  int checked = 0, illegal = 0, checks = 0;
  while (std::getline(in, line)) {
    if (!zeltomax_tool::ParsePerftLine(line, test)) continue;
    PlyRecord* root = Root(test.fen);
    zeltomax_tool::WalkLegalTree(root, 1, [&](PlyRecord* node) {
      MoveListEntry* const first = node->listEnd;
      GenerateMoves(node);
      node->alpha = -32767;
      node->beta = 32767;
      for (const MoveListEntry* e = first; e < node->listEnd; ++e) {
        MakeMove(node, e->move);
        PlyRecord copy;
        std::memcpy(static_cast<void*>(&copy), node + 1, sizeof(PlyRecord));
        const std::uint8_t expected = KingAttackers(&copy);
        EvaluatePly(node + 1);
        ASSERT_EQ(node[1].checker, expected) << FenOf(*node) << " move " << std::hex << e->move;
        ++checked;
        illegal += expected == ILLEGAL_POSITION;
        checks += expected != ILLEGAL_POSITION && expected != NOT_IN_CHECK;
      }
      node->listEnd = first;
    });
  }
  EXPECT_GT(checked, 10000);
  EXPECT_GT(illegal, 100);
  EXPECT_GT(checks, 100);
}

TEST(EvaluationPawnHash, HitGivesTheValueOfAMiss) {
  for (const char* fen : {"r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ -",
                          "8/2p5/3p4/1K6/1R2Pp1k/6P1/8/8 b - -", "4k2n/5p2/8/4PP2/3P4/8/8/4K2N w - -"}) {
    SCOPED_TRACE(fen);
    ClearPawnHash();
    const int computed = TraceFen(fen).value;  // a traced evaluation computes and does not store
    const int miss = EvaluateFen(fen);
    const PlyRecord* record = MainSearchContext.root + 1;
    ASSERT_EQ(PawnHashSlot(record->pawnKey)->check, PawnHashCheck(*record));
    const int hit = EvaluateFen(fen);
    EXPECT_EQ(miss, computed);
    EXPECT_EQ(hit, computed);
  }
}

// A king on e1 shelters by its castling rights: the same pawns and kings with other rights
// must not take the stored entry.
TEST(EvaluationPawnHash, CastlingRightsKeepEntriesApart) {
  ClearPawnHash();
  const char* withRights = "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq -";
  const char* without = "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w - -";
  const int first = EvaluateFen(withRights);
  EXPECT_EQ(EvaluateFen(without), TraceFen(without).value);
  EXPECT_EQ(EvaluateFen(withRights), first);
}

}  // namespace
}  // namespace zeltomax::test
