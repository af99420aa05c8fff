// The fortress patterns and recognizers on a table of fortresses and near misses (king one
// square off, pawn order reversed, a chain pawn missing or not blocked, the other bishop
// colour), each also asked in the other three corners through the twins; and the four
// orientations of the pattern table.

#include "nativeengine/endgame_patterns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "core_fixture.h"

namespace zeltomax {
namespace {

using test::Sq;

// The board of a FEN as eight rank strings of eight characters, rank 8 first.
std::string Expand(const std::string& placement) {
  std::string out;
  for (char c : placement) {
    if (std::isdigit(static_cast<unsigned char>(c))) out.append(static_cast<std::size_t>(c - '0'), '1');
    else if (c != '/') out += c;
  }
  return out;
}
std::string Compress(const std::string& board) {
  std::string fen;
  for (int rank = 0; rank < 8; ++rank) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      const char c = board[static_cast<std::size_t>(rank * 8 + file)];
      if (c == '1') {
        ++empty;
        continue;
      }
      if (empty) fen += static_cast<char>('0' + empty), empty = 0;
      fen += c;
    }
    if (empty) fen += static_cast<char>('0' + empty);
    if (rank < 7) fen += '/';
  }
  return fen;
}
// The position with files reversed (a <-> h), or with colours exchanged (ranks reversed, white
// and black swapped, the other side to move).
std::string Reflect(const std::string& fen, bool files, bool colours) {
  const std::size_t space = fen.find(' ');
  const std::string board = Expand(fen.substr(0, space));
  std::string out(64, '1');
  for (int rank = 0; rank < 8; ++rank)
    for (int file = 0; file < 8; ++file) {
      char c = board[static_cast<std::size_t>(rank * 8 + file)];
      if (colours && std::isalpha(static_cast<unsigned char>(c)))
        c = std::isupper(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c))
                                                        : static_cast<char>(std::toupper(c));
      out[static_cast<std::size_t>((colours ? 7 - rank : rank) * 8 + (files ? 7 - file : file))] = c;
    }
  char side = fen[space + 1];
  if (colours) side = side == 'w' ? 'b' : 'w';
  return Compress(out) + ' ' + side + " - - 0 1";
}

enum class Recognizer { BishopFortress, OppositeBishops, KnightPawns };

int Ask(Recognizer which, bool black, const PlyRecord* record) {
  switch (which) {
    case Recognizer::BishopFortress:
      return black ? RecognizeBishopFortressBlack(record, 0) : RecognizeBishopFortress(record, 0);
    case Recognizer::OppositeBishops:
      return black ? RecognizeOppositeBishopsBlack(record, 0) : RecognizeOppositeBishops(record, 0);
    case Recognizer::KnightPawns:
      return black ? RecognizeKnightPawnsBlack(record, 0) : RecognizeKnightPawns(record, 0);
  }
  return -1;
}

struct Case {
  const char* name;
  Recognizer recognizer;
  const char* fen;  // the minor piece white, the defending king in the a8 or h8 corner
  int draw;
};

const Case CASES[] = {
    // Bishop and rook-pawn fortresses.
    {"wrong bishop, a-pawns facing", Recognizer::BishopFortress, "k7/8/p7/P7/8/8/8/2B1K3 w - - 0 1", 1},
    {"the bishop covers a8", Recognizer::BishopFortress, "k7/8/p7/P7/8/8/8/3BK3 w - - 0 1", 0},
    {"defending king on c8", Recognizer::BishopFortress, "2k5/8/p7/P7/8/8/8/2B1K3 w - - 0 1", 0},
    {"black a-pawn behind the white one", Recognizer::BishopFortress, "k7/8/8/P7/p7/8/8/2B1K3 w - - 0 1", 0},
    {"no defending pawn", Recognizer::BishopFortress, "k7/8/8/P7/8/8/8/2B1K3 w - - 0 1", 0},
    {"a white pawn on the h-file", Recognizer::BishopFortress, "k7/8/p7/P7/8/8/7P/2B1K3 w - - 0 1", 0},
    {"b7 blocks b6", Recognizer::BishopFortress, "1k6/1p6/1P6/8/8/8/8/2B1K3 b - - 0 1", 1},
    {"b7 against b5, not blocked", Recognizer::BishopFortress, "1k6/1p6/8/1P6/8/8/8/2B1K3 w - - 0 1", 0},
    {"b7 blockade, king on c8", Recognizer::BishopFortress, "2k5/1p6/1P6/8/8/8/8/2B1K3 w - - 0 1", 0},
    {"b7 blockade, light bishop", Recognizer::BishopFortress, "1k6/1p6/1P6/8/8/8/8/3BK3 w - - 0 1", 0},
    {"chain a6-b7", Recognizer::BishopFortress, "1k6/1p6/pP6/P7/8/8/8/2B1K3 w - - 0 1", 1},
    {"chain b7-c6", Recognizer::BishopFortress, "1k6/1p6/1Pp5/2P5/8/8/8/2B1K3 w - - 0 1", 1},
    {"chain a6-b7-c6", Recognizer::BishopFortress, "k7/1p6/pPp5/P1P5/8/8/8/4K1B1 w - - 0 1", 1},
    {"chain b7-c6-d5", Recognizer::BishopFortress, "1k6/1p6/1Pp5/2Pp4/3P4/8/8/2B1K3 w - - 0 1", 1},
    {"chain a6-b7-c6-d5", Recognizer::BishopFortress, "1k6/1p6/pPp5/P1Pp4/3P4/8/8/2B1K3 w - - 0 1", 1},
    {"chain with d5 not blocked", Recognizer::BishopFortress, "1k6/1p6/pPp5/P1Pp4/8/8/8/2B1K3 w - - 0 1", 0},
    {"chain without its b7 base", Recognizer::BishopFortress, "1k6/8/pPp5/P1P5/8/8/8/2B1K3 w - - 0 1", 0},
    {"light bishop, a7 blocks a6", Recognizer::BishopFortress, "1k6/p7/P7/8/8/8/8/3BK3 w - - 0 1", 1},
    {"light bishop, a7 blockade, king on a8", Recognizer::BishopFortress, "k7/p7/P7/8/8/8/8/3BK3 w - - 0 1", 0},
    {"light bishop, chain a7-b6-c5-d4", Recognizer::BishopFortress, "1k6/p7/Pp6/1Pp5/2Pp4/3P4/8/4KB2 w - - 0 1", 1},
    {"light bishop, chain a7-b6 with c4 free", Recognizer::BishopFortress, "1k6/p7/Pp6/1P6/2P5/8/8/4KB2 w - - 0 1", 0},
    // Opposite bishops: the wrong rook pawn and one pawn the other bishop stops.
    {"other bishop guards c7", Recognizer::OppositeBishops, "1b5k/8/8/2P5/8/8/7P/4KB2 w - - 0 1", 1},
    {"other bishop blocked by the pawn", Recognizer::OppositeBishops, "7k/8/8/2P5/8/b7/7P/4KB2 w - - 0 1", 0},
    {"defending king on f7", Recognizer::OppositeBishops, "1b6/5k2/8/2P5/8/8/7P/4KB2 w - - 0 1", 0},
    {"a second pawn off the rook file", Recognizer::OppositeBishops, "1b5k/8/8/2P5/8/8/6PP/4KB2 w - - 0 1", 0},
    // Knight and pawns.
    {"knight, h6 blocked by h7", Recognizer::KnightPawns, "6k1/7p/7P/8/8/8/8/4K1N1 w - - 0 1", 1},
    {"knight, h6 blocked, king on g6", Recognizer::KnightPawns, "6k1/7p/6KP/8/8/8/8/6N1 w - - 0 1", 0},
    {"knight, h7 against h5", Recognizer::KnightPawns, "6k1/7p/8/7P/8/8/8/4K1N1 w - - 0 1", 0},
    {"king shut in on h8, same colours, white to move", Recognizer::KnightPawns, "7K/5k1P/8/8/8/8/8/7N w - - 0 1", 1},
    {"king shut in on h8, same colours, black to move", Recognizer::KnightPawns, "7K/5k1P/8/8/8/8/8/7N b - - 0 1", 0},
    {"king shut in on h8, other colours, black to move", Recognizer::KnightPawns, "7K/5k1P/8/8/8/8/8/6N1 b - - 0 1", 1},
    {"king shut in with a free pawn below", Recognizer::KnightPawns, "7K/5k1P/8/8/7P/8/8/7N w - - 0 1", 0},
    {"lone h7, king in the corner", Recognizer::KnightPawns, "7k/7P/8/8/8/8/8/4K1N1 w - - 0 1", 1},
    {"lone h7, attacking king on g6", Recognizer::KnightPawns, "7k/7P/6K1/8/8/8/8/6N1 b - - 0 1", 0},
    {"lone h7, king beside the pawn", Recognizer::KnightPawns, "8/6kP/8/8/8/8/8/4K1N1 w - - 0 1", 0},
};

class EndgamePatterns : public ::testing::TestWithParam<Case> {};

// Every case, and the same position in the other corner and with the colours exchanged.
TEST_P(EndgamePatterns, RecognizesTheFortressInEveryCorner) {
  const Case& c = GetParam();
  for (bool files : {false, true})
    for (bool colours : {false, true}) {
      const std::string fen = Reflect(c.fen, files, colours);
      EXPECT_EQ(Ask(c.recognizer, colours, test::Root(fen)), c.draw) << fen;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EndgamePatterns, ::testing::ValuesIn(CASES), [](const auto& info) {
  std::string name = info.param.name;
  std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
  return name;
});

// The matchers answer for their own colour only and need a defending pawn.
TEST(EndgamePatternMatch, EachColourMatchesOnlyItsOwnOrientations) {
  const PlyRecord* white = test::Root("k7/8/p7/P7/8/8/8/2B1K3 w - - 0 1");
  EXPECT_EQ(MatchEndgamePattern(white, 0), 1);
  EXPECT_EQ(MatchEndgamePattern(white, 1), 0);
  EXPECT_EQ(MatchEndgamePattern(white, 2), 0);
  EXPECT_EQ(MatchEndgamePatternBlack(white, 0), 0);
  EXPECT_EQ(MatchEndgamePatternBlack(white, 2), 0);
  const PlyRecord* black = test::Root("2b1k3/8/8/8/p7/P7/8/K7 w - - 0 1");
  EXPECT_EQ(MatchEndgamePatternBlack(black, 2), 1);
  EXPECT_EQ(MatchEndgamePatternBlack(black, 3), 0);
  EXPECT_EQ(MatchEndgamePattern(black, 2), 0);
}

Bitboard Squares(std::initializer_list<const char*> names) {
  Bitboard set = 0;
  for (const char* name : names) set |= Bitboard{1} << Sq(name);
  return set;
}

// The four orientations of the listed entry, and every orientation ends after the same count.
TEST(EndgamePatternTable, OrientationsMirrorFilesAndExchangeColours) {
  test::StartCore();
  constexpr Bitboard dark = 0xaa55aa55aa55aa55ull;
  struct Expected {
    Bitboard region, bishop, pawns;
    std::uint32_t files;
  } expected[PATTERN_ORIENTATIONS] = {
      {Squares({"a7", "a8", "b7", "b8"}), dark, 0xffull, 0x01},
      {Squares({"g7", "g8", "h7", "h8"}), ~dark, 0xffull << 56, 0x80},
      {Squares({"a1", "a2", "b1", "b2"}), ~dark, 0xffull, 0x01},
      {Squares({"g1", "g2", "h1", "h2"}), dark, 0xffull << 56, 0x80},
  };
  int counts[PATTERN_ORIENTATIONS] = {};
  for (int o = 0; o < PATTERN_ORIENTATIONS; ++o) {
    const EndgamePattern& first = EndgamePatternsOf(o)[0];
    EXPECT_EQ(first.kingRegion, expected[o].region) << o;
    EXPECT_EQ(first.bishopSquares, expected[o].bishop) << o;
    EXPECT_EQ(first.defenderPawnsWithin, expected[o].pawns) << o;
    EXPECT_EQ(first.attackerPawnsNot, ~expected[o].pawns) << o;
    EXPECT_EQ(first.orderFiles, expected[o].files) << o;
    for (const EndgamePattern* p = EndgamePatternsOf(o); p->kingRegion; ++p) ++counts[o];
  }
  for (int o = 1; o < PATTERN_ORIENTATIONS; ++o) EXPECT_EQ(counts[o], counts[0]);
  // Every entry of the table keeps the defending king in the a8 corner and asks for a bishop.
  for (const EndgamePattern* p = EndgamePatternsOf(0); p->kingRegion; ++p) {
    EXPECT_EQ(p->kingRegion & ~Squares({"a7", "a8", "b7", "b8"}), 0u);
    EXPECT_NE(p->bishopSquares, 0u);
    EXPECT_NE(p->orderFiles, 0u);
  }
}

}  // namespace
}  // namespace zeltomax
