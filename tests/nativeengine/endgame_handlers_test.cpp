// The endgame handlers row by row: one table of positions with the rule each row gives (final
// value, scale, cap, draw or dead draw), every row also checked with the colours flipped; the
// edge cases of the small endings; the faults the handlers mend (a king that takes the pawn, a
// blocked side without a move, mate mistaken for stalemate); the five-man bitbase missing.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "eval_fixture.h"
#include "eval_walk.h"
#include "nativeengine/bitbase.h"
#include "nativeengine/endgame_handlers.h"
#include "nativeengine/evaluation.h"
#include "nativeengine/ply_stack.h"

namespace zeltomax::test {
namespace {

enum class Kind { Unchanged, Adjusted, Final, DeadDraw, Draw, NotWon };

struct Result {
  Kind kind;
  std::string rule;
  int input, value;  // white's view: the material part handed over, and what came back
  RecordScale scale;
  int depth, reversible;
  int eval;  // the record's eval after the whole evaluation (the mover's view)
};

void StartWithBitbases() {
  static const bool loaded = [] {
    StartCore();
    SetBitbaseFolder(ZELTO_LIBRARY_DIR);
    LoadBitbases();
    return true;
  }();
  (void)loaded;
}

// The evaluation of a FEN, its record at remaining depth `depth`; with `materialChanged` the
// record before it holds other pieces, as after a capture.
Result Handle(const std::string& fen, int depth = 10, bool materialChanged = true) {
  StartWithBitbases();
  Root(fen);
  PlyRecord* record = zeltomax_tool::OpenWindowCopyOfRoot();
  record->depth = static_cast<std::int8_t>(depth);
  if (materialChanged) record[-1].signature ^= std::uint64_t{1} << 60;
  EvalTrace trace;
  const int eval = EvaluateTraced(record, &trace);
  Result r{Kind::Unchanged, trace.handlerRule ? trace.handlerRule : "", trace.handlerInput, trace.handlerValue,
           trace.handlerScale, record->depth, record->reversible, eval};
  if (!trace.handlerCalled) r.scale = {{0, 0}, {256, -256}};
  if (trace.handlerFinal) {
    if (record->reversible == 100) r.kind = Kind::NotWon;
    else if (r.value == 0 && record->depth == 0 && depth > 0) r.kind = Kind::DeadDraw;
    else if (r.value == 0 && record->depth == depth / 2 && depth > 0) r.kind = Kind::Draw;
    else r.kind = Kind::Final;
  } else if (trace.handlerRule) {
    r.kind = Kind::Adjusted;
  }
  return r;
}

// ---- The table: a position with white the stronger side, the rule's name (a prefix), what it
// does, its value (added to the material part when `relative`, else the final value), and the
// scales and caps it leaves. Values and caps are white's view; the colour-flipped position must
// give the mirror, except for the rows marked asymmetric, whose black rows are listed apart.

struct Row {
  const char* fen;
  const char* rule;
  Kind kind;
  int value;
  bool relative;
  std::uint8_t scaleWhite = 0, scaleBlack = 0;
  int capWhite = 256, capBlack = -256;
  bool asymmetric = false;
};

const Row ROWS[] = {
    // Phase 1.
    {"8/8/4k3/8/8/3NK3/8/8 w - -", "KN v K: dead draw", Kind::DeadDraw, 0, false},
    {"8/4p3/4k3/8/8/3NK3/8/8 w - -", "KN v K: only the king's side", Kind::Adjusted, -416, true},
    {"8/8/4k3/8/8/3BK3/8/8 b - -", "KB v K: dead draw", Kind::DeadDraw, 0, false},
    {"6k1/7p/7P/8/8/8/8/4K1N1 w - -", "KN v K: knight and pawns drawn", Kind::Draw, 0, false},
    {"8/4p3/4k3/8/8/3BK3/8/8 w - -", "KB v KP: draw", Kind::Draw, 0, false},
    // The wrong bishop behind a5 against a6 with the king in the corner: a fortress.
    {"k7/8/p7/P7/8/8/8/2B1K3 w - -", "KB v K: bishop fortress", Kind::Draw, 0, false},
    {"8/3pp3/4k3/8/8/3BK3/8/8 w - -", "KB v K: only the king's side", Kind::Adjusted, -400, true},
    // A rook pawn with the wrong bishop and the king in the corner.
    {"k7/8/8/8/8/8/P7/2B1K3 w - -", "KB v K: rook pawn, the king in the corner", Kind::Draw, 0, false},
    // Stalemate of the king's side (its pawns off the rook file).
    {"7k/5K2/6P1/8/8/3B4/8/8 b - -", "KB v K: stalemate", Kind::Final, 0, false},
    // Phase 2. Two knights: the lone king off the edge is a dead draw, on it the search looks on.
    {"8/8/4k3/8/8/2NNK3/8/8 w - -", "KNN v K: dead draw", Kind::DeadDraw, 0, false},
    {"4k3/8/8/8/8/2NNK3/8/8 w - -", "KNN v K: draw", Kind::Draw, 0, false},
    {"8/4p3/4k3/8/8/2NNK3/8/8 w - -", "KNN v K: only the king's side", Kind::Adjusted, -896, true},
    // Bishops on both colours: -CentreTable[e5] 120 + c1 -40 + f1 -40 + drive (-120 + 0 - 8 * 4).
    {"8/8/8/4k3/8/8/8/2B1KB2 w - -", "KBB v K: bishop pair", Kind::Final, -352, true},
    {"8/8/4k3/8/8/4B3/8/2B1K3 w - -", "KBB v K: same-coloured bishops, dead draw", Kind::DeadDraw, 0, false},
    {"8/4p3/4k3/8/8/4B3/8/2B1K3 w - -", "KBB v K: same-coloured bishops with pawns", Kind::Adjusted, -1024, true,
     56, 0, 768},
    // 2304 - 4 * -16 (a1, dark bishop) - (-120 / 2) - 4 * 2 (knight) - 4 * 2 (kings) + 0 / 4.
    {"8/8/8/4B3/8/2N5/2K5/k7 w - -", "KBN v K", Kind::Final, 2412, false},
    // 256 + drive: -CentreTable[e6] 80 + 0 / 2 - 8 * 5.
    {"8/8/4k3/8/8/8/8/R3K3 w - -", "KR v K: mating drive", Kind::Final, 136, true},
    {"4k3/8/8/8/8/p7/8/4K2R w - -", "KR v KP: bitbase won", Kind::Adjusted, 0, true},
    {"7K/8/8/8/8/8/kp6/7R w - -", "KR v KP: bitbase not won", Kind::NotWon, 0, false},
    {"4k3/8/8/8/8/p7/8/4K2R b - -", "", Kind::Unchanged, 0, true},  // the pawn's side to move
    {"8/8/4k3/8/3n4/3BK3/8/8 w - -", "KB v KN: dead draw", Kind::DeadDraw, 0, false},
    {"4k3/8/8/8/3n4/3BK3/8/8 w - -", "KB v KN: draw", Kind::Draw, 0, false},
    {"8/8/4k3/8/3n4/3BK3/4P3/8 w - -", "KB v KN: one pawn", Kind::Adjusted, -192, true, 16, 0, 448},
    {"8/8/4k3/8/3b4/3NK3/4P3/8 w - -", "KB v KN: one pawn", Kind::Adjusted, -192, true, 16, 0, 448},
    // KB v KB: the king on a light square in front of the pawn, out of the dark bishop's reach.
    {"4k3/8/8/8/4P3/8/8/2B1K1b1 w - -", "KB v KB: the king blocks the pawn", Kind::Draw, 0, false},
    {"2bk4/8/8/8/8/8/4P3/2B1K3 w - -", "KB v KB: opposite bishops, one pawn", Kind::Draw, 0, false},
    // Opposite bishops: scales 20, caps 288, and 32 for each file and square colour on which a
    // side has a pawn: the side with more pawns gains it off its bishop's colour and loses it on
    // it, the side with fewer the reverse. White has the dark bishop, black the light one.
    // White two pawns to one: e2 (light) +32, f4 (dark) -32; black's a6 (light) +32 for black.
    {"2b1k3/8/p7/8/5P2/8/4P3/2B1K3 w - -", "KB v KB: opposite bishops", Kind::Adjusted, 32 - 32 - 32, true, 20,
     20, 288, -288},
    // Pawns far up count the same: h7 and e6 (light) +32 each; a6 -32.
    {"2bk4/7P/p3P3/8/8/8/8/2B1K3 w - -", "KB v KB: opposite bishops", Kind::Adjusted, 32 + 32 - 32, true, 20, 20,
     288, -288},
    // e3 and e5 share a file and a colour (dark): one term, -32; b3 (light) +32; a6 -32.
    {"2b1k3/8/p7/4P3/8/1P2P3/8/2B1K3 w - -", "KB v KB: opposite bishops", Kind::Adjusted, -32 + 32 - 32, true, 20,
     20, 288, -288},
    // Three pawns to two: d4 (dark) -32, d5 (light) +32, a2 (light) +32; black's f7 (light, its
    // bishop's colour) +32 for black, g7 (dark) -32 for black.
    {"2b1k3/5pp1/8/3P4/3P4/8/P7/2B1K3 w - -", "KB v KB: opposite bishops", Kind::Adjusted,
     -32 + 32 + 32 - 32 + 32, true, 20, 20, 288, -288},
    // Equal pawn counts: no pawn term.
    {"2b1k3/4p3/8/8/8/8/3P4/2B1K3 w - -", "KB v KB: opposite bishops", Kind::Adjusted, 0, true, 20, 20, 288, -288},
    // The dark bishop on f8 watches d5's way, the king h8 the h-pawn.
    {"5b1k/8/8/3P3P/8/8/4B3/4K3 w - -", "KB v KB: opposite bishops hold the pawns", Kind::Draw, 0, false, 20, 20,
     288, -288},
    // Phase 3.
    {"8/8/4k3/8/3n4/2NNK3/8/8 w - -", "KNN v KN", Kind::Draw, 0, false},
    {"8/4p3/4k3/8/3n4/2NNK3/8/8 w - -", "KNN v KN", Kind::Adjusted, -288, true, 32, 0, 512, -256, true},
    {"8/8/2nnk3/3N4/8/4K3/4P3/8 b - -", "KNN v KN", Kind::Adjusted, 320, true, 0, 32, 256, -512, true},
    // -320 + drive: -CentreTable[e6] 80 + CentreTable[e3] 80 / 2 - 8 * 3.
    {"8/8/4k3/8/3n4/2NBK3/8/8 w - -", "KBN v KN", Kind::Adjusted, -384, true, 32, 0, 384},
    {"8/8/4k3/8/3b4/2NNK3/8/8 w - -", "KNN v KB", Kind::Draw, 0, false},
    {"8/4p3/4k3/8/3b4/2NNK3/8/8 w - -", "KNN v KB", Kind::Adjusted, -512, true, 32},
    // Knight b3, king e6: 64 * 3 - 448.
    {"8/4p3/4k3/8/8/1n6/8/R3K3 w - -", "KR v KN: only the knight's side", Kind::Adjusted, -256, true},
    {"4k3/8/8/8/8/1n6/8/R3K3 w - -", "KR v KN: bitbase not won", Kind::NotWon, 0, false},
    // The king in its dark bishop's corner h8: -256 - (-48); black's row gives up 384.
    {"7k/8/8/8/8/2b5/8/R3K3 w - -", "KR v KB", Kind::Adjusted, -208, true, 16, 0, 384, -256, true},
    {"r3k3/8/2B5/8/8/8/8/7K b - -", "KR v KB", Kind::Adjusted, 384 - 48, true, 0, 16, 256, -384, true},
    // Phase 4.
    {"4k3/3r4/8/8/8/8/8/R3K3 w - -", "KR v KR: draw", Kind::Draw, 0, false},
    {"7k/5Q2/6K1/8/8/8/8/8 b - -", "KQ v K: stalemate", Kind::DeadDraw, 0, false},
    {"8/8/4k3/8/3n4/8/8/R1B1K3 w - -", "KRB v KN: mating drive", Kind::Final, -120, true},
    {"8/4p3/4k3/8/3r4/8/8/1NB1K3 w - -", "KBN/KBB v KR: the rook's side has one pawn", Kind::Adjusted, 128, true, 0,
     32},
    {"8/8/4k3/8/3r4/8/8/1NB1K3 w - -", "KBN/KBB v KR: without the minors' pawns", Kind::Adjusted, -256, true, 32},
    {"8/8/4k3/8/3r4/8/8/1NN1K3 w - -", "KNN v KR", Kind::Adjusted, -256, true, 32},
    // Phase 5: -448 + drive (-120), scale 56, cap 640.
    {"8/8/4k3/8/3r4/8/8/RN2K3 w - -", "KRN v KR", Kind::Final, -568, true, 56, 0, 640},
    {"8/8/4k3/8/3r4/8/8/R1B1K3 w - -", "KRB v KR", Kind::Final, -632, true, 56, 0, 704},
    {"8/4p3/4k3/8/3r4/8/8/R1B1K3 w - -", "KRB v KR", Kind::Adjusted, -512, true, 56},
    {"8/8/4k3/8/2bn4/8/8/RN2K3 w - -", "KRN v KBN", Kind::Adjusted, -256, true, 48},
    {"8/8/4k3/8/3r4/8/8/1NBNK3 w - -", "KBNN v KR", Kind::Adjusted, -256, true, 32, 0, 512},
    {"8/8/4k3/8/2bb4/8/8/R1B1K3 w - -", "KRB v KBB", Kind::Adjusted, -224, true, 32, 0, 512},
    {"8/8/4k3/8/2nn4/8/8/R1B1K3 w - -", "KRB v KNN", Kind::Adjusted, -192, true, 32, 0, 384},
    // Phase 6.
    {"2b1k3/3r4/8/8/8/8/4P3/R1B1K3 w - -", "KRB v KRB: opposite bishops, one pawn", Kind::Adjusted, -224, true, 48,
     0, 384},
    {"2b1k3/3r4/8/8/8/8/8/R1B1K3 w - -", "KRB v KRB: opposite bishops", Kind::Adjusted, 0, true, 15, 15},
    {"3bk3/3r4/8/8/8/8/8/R1B1K3 w - -", "", Kind::Unchanged, 0, true},  // bishops of one colour
    {"8/8/4k3/8/3r4/8/8/3QK3 w - -", "KQ v KR: mating drive", Kind::Final, -120, true},
    // Phase 7.
    {"4k3/3r4/8/3n4/8/8/8/RR2K3 w - -", "KRR v KRN", Kind::Adjusted, -256, true, 48, 0, 448},
    {"4k3/3r4/8/3b4/8/8/8/3QK3 w - -", "KQ v KRB", Kind::Adjusted, -256, true, 48, 0, 448},
    {"4k3/3r4/8/3b4/8/8/8/R1BBK3 w - -", "KRBB v KRB", Kind::Adjusted, 0, true, 48, 0, 832},
    {"4k3/3r4/8/3n4/8/8/8/RN1NK3 w - -", "KRNN v KRN", Kind::Adjusted, 0, true, 48, 0, 704},
    {"4k3/3r4/8/3n4/8/8/8/RNB1K3 w - -", "KRBN v KRN", Kind::Adjusted, 0, true, 48, 0, 768},
    // Phase 8.
    {"r3k2r/8/8/8/8/8/8/R3K2R w - -", "KRR v KRR", Kind::Adjusted, 0, true, 8, 8},
    {"3qk3/8/8/8/8/8/8/3QK3 w - -", "KQ v KQ", Kind::Adjusted, 0, true, 24, 24},
    // b7's way (b8) is the white queen's; h5's is not all black's.
    {"Q7/1P6/7k/7p/2q5/8/8/4K3 w - -", "KQ v KQ with pawns", Kind::Adjusted, 512, true},
    // Phase 9.
    {"r3k2r/8/8/8/8/8/8/R1B1K2R w - -", "KRRB v KRR", Kind::Adjusted, 0, true, 0, 0, 704},
    {"3qk3/8/8/8/8/8/8/1N1QK3 w - -", "KQN v KQ", Kind::Adjusted, -128, true, 40, 0, 640},
    {"3qk3/8/8/8/8/8/8/2BQK3 w - -", "KQB v KQ", Kind::Adjusted, -128, true, 0, 0, 640},
    // Phase 0. KPK: 1280 + 64 * (rank - 2) for the pawn's side, 0 when drawn.
    {"8/8/8/8/8/8/P6k/K7 w - -", "KP v K: won", Kind::Final, 1280, false},
    {"8/P7/8/8/8/8/7k/K7 w - -", "KP v K: won", Kind::Final, 1600, false},
    {"k7/8/8/8/8/8/P7/K7 w - -", "KP v K: drawn", Kind::Final, 0, false},
    {"8/8/8/3k4/4P3/8/8/K7 b - -", "KP v K: drawn", Kind::Final, 0, false},  // the king takes the pawn
    // Blocked pawns, the side to move without a move: stalemate.
    {"k7/1pK5/1P6/8/8/8/8/8 b - -", "KP v KP blocked: draw", Kind::Draw, 0, false},
    {"1k6/8/pP6/P7/8/8/8/4K3 w - -", "pawn ending: drawn pattern", Kind::Draw, 0, false},
    // The rook-file rule scales the pawns' side first.
    {"k7/8/8/8/8/P7/P7/K7 w - -", "pawn ending: rook file", Kind::Draw, 0, false, 48},
    {"8/8/8/8/8/8/8/K6k w - -", "K v K: dead draw", Kind::DeadDraw, 0, false},
};

void ExpectRow(const Row& row, const Result& r, bool flipped) {
  const int sign = flipped ? -1 : 1;
  EXPECT_EQ(r.kind, row.kind);
  EXPECT_EQ(r.rule.compare(0, std::strlen(row.rule), row.rule), 0) << r.rule;
  if (!*row.rule) {
    EXPECT_EQ(r.rule, "");
  }
  if (row.kind == Kind::Unchanged || row.kind == Kind::Adjusted || (row.kind == Kind::Final && row.relative)) {
    EXPECT_EQ(r.value - r.input, sign * row.value);
  } else {
    EXPECT_EQ(r.value, sign * row.value);
  }
  const int w = flipped ? BLACK : WHITE, b = w ^ 1;
  EXPECT_EQ(r.scale.scale[w], row.scaleWhite);
  EXPECT_EQ(r.scale.scale[b], row.scaleBlack);
  EXPECT_EQ(r.scale.cap[w], sign * row.capWhite);
  EXPECT_EQ(r.scale.cap[b], sign * row.capBlack);
}

TEST(EndgameRows, GiveTheirRuleInBothColours) {
  for (const Row& row : ROWS) {
    SCOPED_TRACE(row.fen);
    ExpectRow(row, Handle(row.fen), false);
    if (row.asymmetric) continue;
    SCOPED_TRACE("colours flipped");
    ExpectRow(row, Handle(FlippedFen(row.fen)), true);
  }
}

// ---- Edge cases.

TEST(EndgameEdgeCases, LoneMinorPiecesEndTheSearchBelow) {
  for (const char* fen : {"8/8/4k3/8/8/3NK3/8/8 w - -", "8/8/4k3/8/8/3BK3/8/8 b - -", "8/8/4k3/8/8/2NNK3/8/8 b - -"}) {
    SCOPED_TRACE(fen);
    const Result r = Handle(fen, 7, false);
    EXPECT_EQ(r.kind, Kind::DeadDraw);
    EXPECT_EQ(r.eval, 0);
    // A negative remaining depth stays as it is.
    EXPECT_EQ(Handle(fen, -3, false).depth, -3);
  }
}

TEST(EndgameEdgeCases, DrawHalvesTheDepthOnlyAfterTheMaterialChanged) {
  EXPECT_EQ(Handle("4k3/3r4/8/8/8/8/8/R3K3 w - -", 9, true).depth, 4);
  EXPECT_EQ(Handle("4k3/3r4/8/8/8/8/8/R3K3 w - -", 9, false).depth, 9);
}

TEST(EndgameEdgeCases, BishopAndKnightMateNearTheTopWithoutTempo) {
  // White to move: the record's eval is black's view of the final value, no tempo taken.
  const Result dark = Handle("8/8/8/4B3/8/2N5/2K5/k7 w - -");
  EXPECT_EQ(dark.eval, -2412);
  // The lone king scores highest in a corner of the bishop's colour (a1, h8 for a dark bishop).
  const Result light = Handle("8/8/8/4B3/8/5N2/5K2/7k w - -");
  EXPECT_LT(light.value, dark.value);
  const Result lightBishop = Handle("8/8/8/3B4/8/5N2/5K2/7k w - -");
  EXPECT_EQ(lightBishop.value, dark.value);
}

TEST(EndgameEdgeCases, BitbaseProceduresWaitForTheStrongerSideAndShallowDepth) {
  const char* won = "4k3/8/8/8/8/p7/8/4K2R w - -";
  EXPECT_EQ(Handle(won, 20).rule, "KR v KP: bitbase won");
  EXPECT_EQ(Handle(won, 21).kind, Kind::Unchanged);
  EXPECT_EQ(Handle(won, -4).rule, "KR v KP: bitbase won");
  // The procedure marks the record whether it acts or not.
  StartWithBitbases();
  Root(won);
  PlyRecord* record = zeltomax_tool::OpenWindowCopyOfRoot();
  record->depth = 30;
  EvaluatePly(record);
  EXPECT_TRUE(record->flags & FLAG_NO_RAZOR);
}

// ---- The mended faults.

TEST(EndgameMendedFaults, MateIsNoStalemate) {
  // Queen and king mate the king in the corner; the king and pawn with a bishop as well.
  EXPECT_EQ(Handle("7k/6Q1/6K1/8/8/8/8/8 b - -").kind, Kind::Unchanged);
  EXPECT_EQ(Handle("7k/5KP1/8/8/8/3B4/8/8 b - -").kind, Kind::Unchanged);
}

TEST(EndgameMendedFaults, DefenderTakingThePawnDraws) {
  // Black to move takes the undefended pawn.
  const Result r = Handle("8/8/8/3k4/4P3/8/8/K7 b - -");
  EXPECT_EQ(r.kind, Kind::Final);
  EXPECT_EQ(r.value, 0);
}

TEST(EndgameMendedFaults, BlockedPawnsWithoutAMoveAreStalemate) {
  const Result r = Handle("k7/1pK5/1P6/8/8/8/8/8 b - -");
  EXPECT_EQ(r.kind, Kind::Draw);
  EXPECT_EQ(r.rule, "KP v KP blocked: draw");
}

// ---- The five-man bitbase missing: the rook ending's own rules.

TEST(EndgameBitbaseMissing, RookPawnAgainstRookFallsBackToTheRookRules) {
  const char* fen = "8/8/8/4k3/8/8/4PK2/R6r w - -";
  StartWithBitbases();
  ASSERT_TRUE(BitbaseKRPKR.data);
  EXPECT_EQ(Handle(fen).rule.compare(0, 18, "KRP v KR: bitbase "), 0);
  FreeBitbases();
  const Result fallback = Handle(fen);
  LoadBitbases();
  ASSERT_TRUE(BitbaseKRPKR.data);
  EXPECT_EQ(fallback.kind, Kind::Adjusted);
  EXPECT_EQ(fallback.rule.compare(0, 3, "KRP"), 0) << fallback.rule;
  EXPECT_EQ(fallback.rule.find("bitbase"), std::string::npos);
}

}  // namespace
}  // namespace zeltomax::test
