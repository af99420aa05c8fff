// Move generation against perft counts from an independent generator (the shared random
// positions and the published standard positions), walked with GenerateMoves and with
// GenerateEvasions in check. At every node of the walk the incremental state is checked
// against a recomputation written here, the check code against a brute-force ray walk, every
// generated move against TestPseudoLegal, the evasions against the full move list, and the
// quiet checks against the legal quiet moves that check.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "nativeengine/engine_tables.h"
#include "nativeengine/make_move.h"
#include "nativeengine/move_generation.h"
#include "nativeengine/ply_stack.h"
#include "nativeengine/position_keys.h"
#include "perft_walk.h"
#include "position_setup.h"

namespace zeltomax {
namespace {

using zeltomax_tool::PerftCase;

// Checks move generation at every node of a perft walk over the standard and random positions,
// read once into one list and split into eight shards run as separate test instances. For each
// case, DepthWithin picks the deepest depth whose leaf count stays under a budget. The plain test
// compares perft counts from the tool's walker in both modes. CheckedPerft recurses through the
// ply stack, calling MakeAndTest into record[1] and descending to record + 1. At each node it
// compares the record with recomputations built from its board alone: ExpectConsistent,
// BruteCheckerCode and the sorted legal lists.
constexpr int SHARDS = 8;

// Leaves per position and depth. The checked walk does a great deal at every node.
// The plain counts are also checked by the tool's own tests; sanitized builds run far slower.
#if defined(ZELTO_CHECKS)
constexpr std::uint64_t PLAIN_BUDGET = 30'000;
constexpr std::uint64_t CHECKED_BUDGET = 15'000;
#elif defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t PLAIN_BUDGET = 20'000;
constexpr std::uint64_t CHECKED_BUDGET = 2'000;
#else
constexpr std::uint64_t PLAIN_BUDGET = 50'000;
constexpr std::uint64_t CHECKED_BUDGET = 2'000;
#endif

// A missing file or unparsable lines simply give fewer cases, with no error; the size check in the
// counting test is what notices an empty list.
std::vector<PerftCase> ReadCases(const std::string& path) {
  std::vector<PerftCase> cases;
  std::ifstream in(path);
  std::string line;
  PerftCase c;
  while (std::getline(in, line))
    if (zeltomax_tool::ParsePerftLine(line, c)) cases.push_back(c);
  return cases;
}

// Built once, on the first call: standard positions first, then random ones. Every shard indexes
// this same order.
const std::vector<PerftCase>& AllCases() {
  static const std::vector<PerftCase> cases = [] {
    std::vector<PerftCase> all = ReadCases(ZELTO_PERFT_STANDARD);
    const std::vector<PerftCase> random = ReadCases(ZELTO_SHARED_DIR "/perft/random-positions.epd");
    all.insert(all.end(), random.begin(), random.end());
    return all;
  }();
  return cases;
}

// counts[d] holds the leaves at depth d + 1. With counts {20, 400, 8902, 197281} and budget 2000,
// 400 fits and 8902 does not, giving depth 2. With 50,000 the result is depth 3. The result is at
// least 1 even if counts[0] exceeds the budget.
int DepthWithin(const PerftCase& c, std::uint64_t budget) {
  int depth = 1;
  while (depth < static_cast<int>(c.counts.size()) && c.counts[depth] <= budget) ++depth;
  return depth;
}

// ---- The recomputations, from the board alone.

Bitboard Bit(int square) { return Bitboard{1} << square; }

// Form 0 keeps the square and form 1 swaps its two coordinates. Forms 2 and 3 place the square on
// row (f - r) mod 8 or (f + r) mod 8, at column r. For s = 10 (f 1, r 2) the results are 10, 17,
// 58 and 26.
Bitboard Rotated(Bitboard occupied, int form) {
  Bitboard rotated = 0;
  for (int s = 0; s < 64; ++s) {
    if (!(occupied & Bit(s))) continue;
    const int f = s / 8, r = s % 8;
    const int bit = form == 0 ? s : form == 1 ? r * 8 + f : form == 2 ? ((f - r + 8) % 8) * 8 + r : ((f + r) % 8) * 8 + r;
    rotated |= Bit(bit);
  }
  return rotated;
}

// Per-kind counts go in 4-bit fields in the high word, the pawn counts at bits 24 and 28, a phase
// weighted 1/2/4 for minors/rooks/queens at bit 16, and a mixed-radix index below. For the
// starting position the phase is 24 and the index 2915.
std::uint64_t Signature(const PieceCode* board) {
  int count[PIECE_CODES] = {};
  for (int s = 0; s < 64; ++s) ++count[board[s]];
  const int wn = count[WHITE_KNIGHT], bn = count[BLACK_KNIGHT], wb = count[WHITE_BISHOP], bb = count[BLACK_BISHOP];
  const int wr = count[WHITE_ROOK], br = count[BLACK_ROOK], wq = count[WHITE_QUEEN], bq = count[BLACK_QUEEN];
  const std::uint64_t high = static_cast<std::uint64_t>(wn) | static_cast<std::uint64_t>(bn) << 4 |
                             static_cast<std::uint64_t>(wb) << 8 | static_cast<std::uint64_t>(bb) << 12 |
                             static_cast<std::uint64_t>(wr) << 16 | static_cast<std::uint64_t>(br) << 20 |
                             static_cast<std::uint64_t>(wq) << 24 | static_cast<std::uint64_t>(bq) << 28;
  const std::uint64_t phase = static_cast<std::uint64_t>(wn + bn + wb + bb + 2 * (wr + br) + 4 * (wq + bq));
  const std::uint64_t index =
      static_cast<std::uint64_t>(wq + 2 * bq + 4 * (wr + 3 * br + 9 * wb + 27 * bb + 81 * wn + 243 * bn));
  return high << 32 | static_cast<std::uint64_t>(count[WHITE_PAWN]) << 24 |
         static_cast<std::uint64_t>(count[BLACK_PAWN]) << 28 | phase << 16 | index;
}

// The squares of the men of `colour` that attack `square`, by walking the board.
std::vector<int> AttackerSquares(const PieceCode* board, int square, int colour) {
  std::vector<int> attackers;
  const int f = square / 8, r = square % 8;
  auto look = [&](int df, int dr, PieceCode wanted) {
    const int ff = f + df, rr = r + dr;
    if (ff >= 0 && ff < 8 && rr >= 0 && rr < 8 && board[ff * 8 + rr] == (wanted | colour)) attackers.push_back(ff * 8 + rr);
  };
  const int pawnRank = colour == WHITE ? -1 : 1;  // a white pawn attacks from the rank below
  look(-1, pawnRank, PAWN);
  look(1, pawnRank, PAWN);
  static constexpr int KNIGHT_STEPS[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
  for (const auto& k : KNIGHT_STEPS) look(k[0], k[1], KNIGHT);
  static constexpr int LINES[8][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
  for (int d = 0; d < 8; ++d) {
    look(LINES[d][0], LINES[d][1], KING);
    // The first four directions are orthogonal and belong to rooks, the last four to bishops; a
    // queen counts on either.
    const PieceCode slider = d < 4 ? ROOK : BISHOP;
    for (int ff = f + LINES[d][0], rr = r + LINES[d][1]; ff >= 0 && ff < 8 && rr >= 0 && rr < 8;
         ff += LINES[d][0], rr += LINES[d][1]) {
      const PieceCode code = board[ff * 8 + rr];
      if (code == EMPTY) continue;
      if (code == (slider | colour) || code == (QUEEN | colour)) attackers.push_back(ff * 8 + rr);
      // The walk stops at the first occupied square, so a slider behind any man is not counted.
      break;
    }
  }
  return attackers;
}

int KingOf(const PieceCode* board, int colour) {
  for (int s = 0; s < 64; ++s)
    if (board[s] == (KING | colour)) return s;
  return -1;
}

// The side that just moved being attacked takes precedence and reports ILLEGAL_POSITION. Otherwise
// one checker gives its square and two or more give DOUBLE_CHECK.
std::uint8_t BruteCheckerCode(const PlyRecord& record) {
  const int toMove = record.side, moved = toMove ^ 1;
  if (!AttackerSquares(record.board, KingOf(record.board, moved), toMove).empty()) return ILLEGAL_POSITION;
  const std::vector<int> checkers = AttackerSquares(record.board, KingOf(record.board, toMove), moved);
  if (checkers.empty()) return NOT_IN_CHECK;
  return checkers.size() > 1 ? DOUBLE_CHECK : static_cast<std::uint8_t>(checkers[0]);
}

// The record's incremental state against a recomputation from its board.
void ExpectConsistent(const PlyRecord& r) {
  Bitboard byCode[PIECE_CODES] = {};
  std::uint64_t pieceKey = 0, pawnKey = 0;
  std::uint32_t pstPair = 0;
  for (int s = 0; s < 64; ++s) {
    const PieceCode code = r.board[s];
    if (code == EMPTY) continue;
    // An ASSERT failure returns only from this function, which is why CheckedPerft tests for a
    // fatal failure right after the call.
    ASSERT_GE(code, WHITE_PAWN);
    ASSERT_LT(code, PIECE_CODES);
    byCode[code] |= Bit(s);
    // The low bit of a code selects its colour's bitboard, so pieces[WHITE] and pieces[BLACK] come
    // out as whole-side occupancy.
    byCode[code & 1] |= Bit(s);
    pieceKey ^= KeyTable.piece[code][s];
    // The pawn key takes kings as well as pawns.
    if (KindOf(code) == PAWN || KindOf(code) == KING) pawnKey ^= KeyTable.piece[code][s];
    const PieceSquarePair pair = PieceSquareTable[code][s];
    pstPair += static_cast<std::uint32_t>(pair.endgame) * 65536u + static_cast<std::uint32_t>(pair.opening);
  }
  for (int code = 0; code < PIECE_CODES; ++code) ASSERT_EQ(r.pieces[code], byCode[code]) << code;
  const Bitboard occupied = byCode[WHITE] | byCode[BLACK];
  for (int form = 0; form < 4; ++form) ASSERT_EQ(r.occupied[form], Rotated(occupied, form)) << form;
  ASSERT_EQ(r.pieceKey, pieceKey);
  ASSERT_EQ(r.pawnKey, pawnKey);
  // Only the low five flag bits enter the castle key.
  ASSERT_EQ(r.key, pieceKey ^ KeyTable.castle[r.flags & 31] ^ KeyTable.side[r.side]);
  ASSERT_EQ(r.signature, Signature(r.board));
  ASSERT_EQ(r.pstPair, pstPair);
  ASSERT_EQ(r.whiteKing, KingOf(r.board, WHITE));
  ASSERT_EQ(r.blackKing, KingOf(r.board, BLACK));
}

// Castling counts as quiet here, so callers that want it out must drop it themselves.
bool IsQuiet(const PlyRecord& r, EngineMove move) {
  const EngineMove kind = MoveKind(move);
  return r.board[MoveTo(move)] == EMPTY && kind != KIND_EN_PASSANT && !IsPromotionKind(kind);
}

// Marks above bit 15 are stripped so lists compare as plain moves, and listEnd is restored,
// leaving the buffer as it was.
std::vector<EngineMove> ListOf(PlyRecord* record, void (*generate)(PlyRecord*)) {
  MoveListEntry* first = record->listEnd;
  generate(record);
  std::vector<EngineMove> moves;
  for (MoveListEntry* e = first; e < record->listEnd; ++e) moves.push_back(e->move & 0xffff);
  record->listEnd = first;
  return moves;
}

// Adapts GenerateMoves, whose count is discarded, to the generator signature ListOf takes.
void GenerateAll(PlyRecord* record) { GenerateMoves(record); }

// The legal moves of a list, as sorted from-to-kind words (castling dropped in check).
std::vector<EngineMove> Legal(PlyRecord* record, const std::vector<EngineMove>& moves) {
  std::vector<EngineMove> legal;
  for (EngineMove move : moves) {
    if (record->checker != NOT_IN_CHECK && IsCastlingKind(MoveKind(move))) continue;
    if (MakeAndTest(record, move) != ILLEGAL_POSITION) legal.push_back(move);
  }
  // Sorting lets lists from different generators compare as sets.
  std::sort(legal.begin(), legal.end());
  return legal;
}

// Perft with every check at every node; returns the leaves.
std::uint64_t CheckedPerft(PlyRecord* record, int depth) {
  ExpectConsistent(*record);
  if (::testing::Test::HasFatalFailure()) return 0;
  const bool inCheck = record->checker != NOT_IN_CHECK;
  const std::vector<EngineMove> moves = ListOf(record, GenerateAll);
  for (EngineMove move : moves) {
    if (inCheck && IsCastlingKind(MoveKind(move))) continue;  // the generator does not test check
    EXPECT_EQ(TestPseudoLegal(record, move), move) << std::hex << move;
  }
  const std::vector<EngineMove> legal = Legal(record, moves);
  // In check, the evasions must give exactly the same legal set as the full move list.
  if (inCheck) {
    const std::vector<EngineMove> evasions = ListOf(record, GenerateEvasions);
    for (EngineMove move : evasions) EXPECT_EQ(TestPseudoLegal(record, move), move) << std::hex << move;
    EXPECT_EQ(Legal(record, evasions), legal);
  } else {
    // In the other direction, every legal quiet, non-castling move that checks must appear in the
    // quiet checks. The list is sorted for the binary search below.
    std::vector<EngineMove> checks = ListOf(record, GenerateQuietChecks);
    for (EngineMove move : checks) {
      EXPECT_EQ(TestPseudoLegal(record, move), move) << std::hex << move;
      EXPECT_TRUE(IsQuiet(*record, move)) << std::hex << move;
    }
    std::sort(checks.begin(), checks.end());
    for (EngineMove move : legal) {
      if (!IsQuiet(*record, move) || IsCastlingKind(MoveKind(move))) continue;
      const std::uint8_t code = MakeAndTest(record, move);
      if (code == NOT_IN_CHECK) continue;
      EXPECT_TRUE(std::binary_search(checks.begin(), checks.end(), move)) << "missing quiet check " << std::hex << move;
    }
  }
  std::uint64_t leaves = 0;
  for (EngineMove move : legal) {
    const std::uint8_t code = MakeAndTest(record, move);
    // MakeAndTest fills record[1], so both its return value and the stored checker are compared
    // with the brute-force code.
    EXPECT_EQ(code, BruteCheckerCode(record[1])) << std::hex << move;
    EXPECT_EQ(record[1].checker, code);
    leaves += depth > 1 ? CheckedPerft(record + 1, depth - 1) : 1;
    // Stops at the first failure so one bad node does not flood the output.
    if (::testing::Test::HasFailure()) return leaves;
  }
  return leaves;
}

class ZeltomaxPerft : public ::testing::TestWithParam<int> {
 protected:
  template <class F>
  void ForEachCase(F f) {
    // Shard p takes cases p, p + 8, p + 16 and so on.
    for (std::size_t i = static_cast<std::size_t>(GetParam()); i < AllCases().size(); i += SHARDS) {
      const PerftCase& c = AllCases()[i];
      // Root sets up MainSearchContext, which the callbacks then read.
      test::Root(c.fen);
      f(c);
      // A failure names its case and ends the shard, leaving its later cases unrun.
      if (HasFailure()) {
        ADD_FAILURE() << "in " << (c.name.empty() ? c.fen : c.name + " (" + c.fen + ")");
        return;
      }
    }
  }
};

TEST_P(ZeltomaxPerft, CountsWithGenerateMovesAndWithEvasions) {
  // Guards against unreadable case files, which ReadCases would otherwise pass over in silence.
  ASSERT_GT(AllCases().size(), 290u);
  ForEachCase([](const PerftCase& c) {
    const int depth = DepthWithin(c, PLAIN_BUDGET);
    EXPECT_EQ(zeltomax_tool::PerftRoot(depth, zeltomax_tool::PerftMoves::Generated), c.counts[depth - 1]) << depth;
    EXPECT_EQ(zeltomax_tool::PerftRoot(depth, zeltomax_tool::PerftMoves::Evasions), c.counts[depth - 1]) << depth;
  });
}

TEST_P(ZeltomaxPerft, EveryNodeChecked) {
  ForEachCase([](const PerftCase& c) {
    const int depth = DepthWithin(c, CHECKED_BUDGET);
    PlyRecord* root = MainSearchContext.root;
    // The captures test shows underpromotions generated only from depth 9, so a depth this high
    // keeps every promotion kind in the walk.
    root->depth = 120;
    EXPECT_EQ(CheckedPerft(root, depth), c.counts[depth - 1]) << depth;
  });
}

// Instantiates the suite once for each parameter 0 to 7.
INSTANTIATE_TEST_SUITE_P(Shards, ZeltomaxPerft, ::testing::Range(0, SHARDS));

}  // namespace
}  // namespace zeltomax
