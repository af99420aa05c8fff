#include "nativeengine/endgame_patterns.h"

#include <array>
#include <bit>

namespace zeltomax {

namespace {

// ---- Square sets (file-major: byte f is file f, bit r of it rank r)

constexpr Bitboard Bit(int square) { return Bitboard{1} << square; }
// Square from its name ("b7").
constexpr int Sq(const char (&name)[3]) { return (name[0] - 'a') * 8 + (name[1] - '1'); }
template <std::size_t... N>
constexpr Bitboard Set(const char (&... names)[N]) {
  return (Bitboard{0} | ... | Bit(Sq(names)));
}
constexpr Bitboard FileMask(int file) { return Bitboard{0xff} << (8 * file); }

constexpr Bitboard FILE_A = FileMask(0), FILE_B = FileMask(1), FILE_G = FileMask(6), FILE_H = FileMask(7);
constexpr Bitboard FILES_A_D = 0x00000000ffffffffull;
constexpr Bitboard FILES_E_H = ~FILES_A_D;
// a1 is dark: a square is dark when file + rank is even.
constexpr Bitboard DARK_SQUARES = 0xaa55aa55aa55aa55ull;
constexpr Bitboard LIGHT_SQUARES = ~DARK_SQUARES;
constexpr Bitboard RANKS_7_8 = 0xc0c0c0c0c0c0c0c0ull;
constexpr Bitboard RANKS_1_2 = 0x0303030303030303ull;

constexpr std::uint32_t Files(const char* files) {
  std::uint32_t set = 0;
  for (; *files; ++files) set |= 1u << (*files - 'a');
  return set;
}

// ---- The table: attacking side white, defending king in the a8 corner.
//
// The listed entry (1) holds because a dark-squared bishop can never cover or check a8, so with
// only a-pawns white can neither promote nor mate a king that keeps to the corner. The blockade
// entries follow from the same two facts: every defending pawn stands on a square the bishop
// cannot attack, is held by the pawn behind it or by the king, and stops the attacking pawn in
// front of it, so white can neither take a pawn nor free one, and the king shuttles a8-b8 (a7
// and b7 are the attacking b6/a6 pawn's). Each of those entries names every pawn square and
// asks for both sides' pawns on each named file, so a partial chain never matches. Entries 0,
// 2, 3 and 5 of the original layout never match and are left out.
constexpr EndgamePattern PATTERN_TABLE[] = {
    // Wrong bishop, all pawns on the a-file, the defender's pawns in front of the attacker's.
    {Set("a7", "a8", "b7", "b8"), DARK_SQUARES, FILE_A, FILE_A, ~FILE_A, ~FILE_A, Files("a")},
    // Dark bishop, b6 blocked by b7: the b7 pawn stands on a light square and the king guards it.
    {Set("a8", "b8"), DARK_SQUARES, Set("b7"), Set("b6"), 0, 0, Files("b")},
    // Dark bishop, the light-square chain a6-b7 against a5-b6.
    {Set("a8", "b8"), DARK_SQUARES, Set("a6", "b7"), Set("a5", "b6"), 0, 0, Files("ab")},
    // Dark bishop, the light-square chain b7-c6 against b6-c5.
    {Set("a8", "b8"), DARK_SQUARES, Set("b7", "c6"), Set("b6", "c5"), 0, 0, Files("bc")},
    // Dark bishop, the light-square chain a6-b7-c6 against a5-b6-c5.
    {Set("a8", "b8"), DARK_SQUARES, Set("a6", "b7", "c6"), Set("a5", "b6", "c5"), 0, 0, Files("abc")},
    // Dark bishop, the light-square chain b7-c6-d5 against b6-c5-d4.
    {Set("a8", "b8"), DARK_SQUARES, Set("b7", "c6", "d5"), Set("b6", "c5", "d4"), 0, 0, Files("bcd")},
    // Dark bishop, the light-square chain a6-b7-c6-d5 against a5-b6-c5-d4.
    {Set("a8", "b8"), DARK_SQUARES, Set("a6", "b7", "c6", "d5"), Set("a5", "b6", "c5", "d4"), 0, 0,
     Files("abcd")},
    // Light bishop, a6 blocked by a7 on a dark square. The king must start on b8: on a8 with the
    // attacking king on c7 or c8 and white to move a bishop check along the long diagonal mates,
    // and from b8 the king only ever reaches a8 with that king still away from b8.
    {Set("b8"), LIGHT_SQUARES, Set("a7"), Set("a6"), 0, 0, Files("a")},
    // Light bishop, the dark-square chain a7-b6 against a6-b5 (king on b8 as above).
    {Set("b8"), LIGHT_SQUARES, Set("a7", "b6"), Set("a6", "b5"), 0, 0, Files("ab")},
    // Light bishop, the dark-square chain a7-b6-c5 against a6-b5-c4.
    {Set("b8"), LIGHT_SQUARES, Set("a7", "b6", "c5"), Set("a6", "b5", "c4"), 0, 0, Files("abc")},
    // Light bishop, the dark-square chain a7-b6-c5-d4 against a6-b5-c4-d3.
    {Set("b8"), LIGHT_SQUARES, Set("a7", "b6", "c5", "d4"), Set("a6", "b5", "c4", "d3"), 0, 0, Files("abcd")},
};
constexpr int PATTERN_COUNT = static_cast<int>(std::size(PATTERN_TABLE));

// Written once by InitEndgamePatterns before any search; read-only afterwards.
std::array<std::array<EndgamePattern, PATTERN_COUNT + 1>, PATTERN_ORIENTATIONS> orientations{};

// File order reversed (a <-> h).
constexpr Bitboard MirrorFiles(Bitboard set) { return __builtin_bswap64(set); }
// Rank order reversed (1 <-> 8): the bits of every byte reversed.
constexpr Bitboard MirrorRanks(Bitboard set) {
  set = ((set >> 1) & 0x5555555555555555ull) | ((set & 0x5555555555555555ull) << 1);
  set = ((set >> 2) & 0x3333333333333333ull) | ((set & 0x3333333333333333ull) << 2);
  return ((set >> 4) & 0x0f0f0f0f0f0f0f0full) | ((set & 0x0f0f0f0f0f0f0f0full) << 4);
}
constexpr std::uint32_t MirrorFileSet(std::uint32_t files) {
  std::uint32_t mirrored = 0;
  for (int file = 0; file < 8; ++file)
    if (files & (1u << file)) mirrored |= 1u << (7 - file);
  return mirrored;
}

EndgamePattern Oriented(const EndgamePattern& entry, int orientation) {
  Bitboard (*map)(Bitboard) = nullptr;
  switch (orientation) {
    case 1: map = [](Bitboard s) { return MirrorFiles(s); }; break;
    case 2: map = [](Bitboard s) { return MirrorRanks(s); }; break;
    case 3: map = [](Bitboard s) { return MirrorRanks(MirrorFiles(s)); }; break;
    default: return entry;
  }
  const bool filesMirrored = orientation == 1 || orientation == 3;
  return {map(entry.kingRegion),          map(entry.bishopSquares),      map(entry.defenderPawnsWithin),
          map(entry.attackerPawnsWithin), map(entry.defenderPawnsNot),   map(entry.attackerPawnsNot),
          filesMirrored ? MirrorFileSet(entry.orderFiles & 0xff) : entry.orderFiles & 0xff};
}

bool IsEndEntry(const EndgamePattern& entry) {
  return (entry.kingRegion | entry.bishopSquares | entry.defenderPawnsWithin | entry.attackerPawnsWithin |
          entry.defenderPawnsNot | entry.attackerPawnsNot | entry.orderFiles) == 0;
}

// On every file of the set both sides have pawns, and the rearmost black pawn (the highest
// one) stands no lower than the rearmost white pawn (the lowest one): the pawns face each
// other and block. The test reads the same with either colour attacking. A file where a side
// has no pawn blocks nothing, so it fails.
bool PawnsFaceEachOther(Bitboard whitePawns, Bitboard blackPawns, std::uint32_t files) {
  for (int file = 0; file < 8; ++file) {
    if (!(files & (1u << file))) continue;
    const unsigned white = static_cast<unsigned>((whitePawns >> (8 * file)) & 0xff);
    const unsigned black = static_cast<unsigned>((blackPawns >> (8 * file)) & 0xff);
    if (!white || !black) return false;
    if (static_cast<int>(std::bit_width(black)) - 1 < std::countr_zero(white)) return false;
  }
  return true;
}

// The attacking king must not stand on the region shifted two files toward the table's
// rook file.
Bitboard ShiftedRegion(Bitboard region, int orientation) {
  return orientation == 0 || orientation == 2 ? region >> 16 : region << 16;
}

int Match(const EndgamePattern* entry, Bitboard defenderPawns, Bitboard attackerPawns, Bitboard attackerBishops,
          int defenderKing, int attackerKing, Bitboard whitePawns, Bitboard blackPawns, int orientation) {
  if (!defenderPawns) return 0;
  for (; !IsEndEntry(*entry); ++entry) {
    if ((defenderPawns & ~entry->defenderPawnsWithin) || (attackerPawns & ~entry->attackerPawnsWithin)) continue;
    if ((defenderPawns & entry->defenderPawnsNot) || (attackerPawns & entry->attackerPawnsNot)) continue;
    if (!(attackerBishops & entry->bishopSquares) || !(Bit(defenderKing) & entry->kingRegion)) continue;
    if (!PawnsFaceEachOther(whitePawns, blackPawns, entry->orderFiles & 0xff)) continue;
    if (Bit(attackerKing) & ShiftedRegion(entry->kingRegion, orientation)) continue;
    return 1;
  }
  return 0;
}

// ---- The recognizers' view: the board as seen by the side with the minor piece, ranks
// reversed for black, so that one reading serves both twins.

struct MinorView {
  Bitboard ownPawns, enemyPawns, ownBishops, enemyBishops, ownKnights, occupied;
  int ownKing, enemyKing;
  bool ownToMove;
};

MinorView ViewOf(const PlyRecord& record, int own) {
  const int enemy = own ^ 1;
  const bool flip = own == BLACK;
  auto map = [flip](Bitboard set) { return flip ? MirrorRanks(set) : set; };
  auto square = [flip](int s) { return flip ? s ^ 7 : s; };
  return {map(record.pieces[PAWN | own]),
          map(record.pieces[PAWN | enemy]),
          map(record.pieces[BISHOP | own]),
          map(record.pieces[BISHOP | enemy]),
          map(record.pieces[KNIGHT | own]),
          map(record.pieces[WHITE] | record.pieces[BLACK]),
          square(own == WHITE ? record.whiteKing : record.blackKing),
          square(own == WHITE ? record.blackKing : record.whiteKing),
          record.side == own};
}

// Squares a bishop on `square` attacks, stopping at the first occupied square of each line.
Bitboard BishopAttacks(int square, Bitboard occupied) {
  static constexpr int steps[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
  Bitboard attacks = 0;
  for (const auto& step : steps) {
    int file = FileOf(square) + step[0], rank = RankOf(square) + step[1];
    for (; file >= 0 && file < 8 && rank >= 0 && rank < 8; file += step[0], rank += step[1]) {
      attacks |= Bit(SquareAt(file, rank));
      if (occupied & Bit(SquareAt(file, rank))) break;
    }
  }
  return attacks;
}

// Squares of the pawn's file in front of it (toward rank 8).
Bitboard AheadOnFile(int square) {
  const Bitboard above = ~((Bit(square) << 1) - 1);
  return above & FileMask(FileOf(square));
}

bool DarkSquare(int square) { return (Bit(square) & DARK_SQUARES) != 0; }

// Wrong rook pawn beside one more pawn that the other bishop holds: the defending king sits in
// the corner the attacking bishop cannot cover, the enemy bishop stands guard in front of the
// one pawn off the rook file.
int OppositeBishops(const MinorView& v) {
  if (v.enemyPawns || std::popcount(v.ownPawns) < 2 || !v.enemyBishops) return 0;
  Bitboard corner, rookFile, nextFile;
  if (v.ownBishops & LIGHT_SQUARES) {
    corner = Set("g7", "g8", "h7", "h8"), rookFile = FILE_H, nextFile = FILE_G;
  } else if (v.ownBishops & DARK_SQUARES) {
    corner = Set("a7", "a8", "b7", "b8"), rookFile = FILE_A, nextFile = FILE_B;
  } else {
    return 0;
  }
  if (!(Bit(v.enemyKing) & corner)) return 0;
  const Bitboard other = v.ownPawns & ~rookFile;
  if (std::popcount(other) != 1 || (v.ownPawns & nextFile)) return 0;
  const Bitboard ahead = AheadOnFile(std::countr_zero(other));
  for (Bitboard bishops = v.enemyBishops; bishops; bishops &= bishops - 1)
    if (BishopAttacks(std::countr_zero(bishops), v.occupied) & ahead) return 1;
  return 0;
}

// Knight and pawns: the blocked rook pawn with the king in the corner, the attacking king shut
// in front of its own rook pawn, and the lone rook pawn on the seventh.
int KnightPawns(const MinorView& v) {
  if (!v.ownKnights || !v.ownPawns) return 0;
  const Bitboard enemyKing = Bit(v.enemyKing);
  const int enemyPawnCount = std::popcount(v.enemyPawns);
  if (enemyPawnCount == 1) {
    // A rook pawn on the seventh blocked by the attacker's pawn on the sixth, the king beside it.
    // With the attacking king on g6 or f8 (b6 or c8) a knight on f7 (c7) mates, so those stay open.
    if (v.enemyPawns == Set("h7") && !(v.ownPawns & ~FILE_H) && (v.ownPawns & Set("h6")) &&
        (enemyKing & Set("g7", "g8", "h7", "h8")) && !(Bit(v.ownKing) & Set("g6", "f8")))
      return 1;
    if (v.enemyPawns == Set("a7") && !(v.ownPawns & ~FILE_A) && (v.ownPawns & Set("a6")) &&
        (enemyKing & Set("a7", "a8", "b7", "b8")) && !(Bit(v.ownKing) & Set("b6", "c8")))
      return 1;
    return 0;
  }
  if (enemyPawnCount != 0 || std::popcount(v.ownPawns) > 2) return 0;
  const int knight = std::countr_zero(v.ownKnights);
  // The attacking king shut in on the rook file's eighth square by its own pawn on the seventh,
  // the defending king shuttling on the two squares that keep it in: the knight never loses a
  // tempo, so the colours of its square and the king's decide who must give way.
  struct ShutIn {
    int king;
    Bitboard pawn, rookFile, low, defender;
  };
  static constexpr ShutIn shutIns[] = {
      {Sq("h8"), Set("h7"), FILE_H, FILE_H & 0x1f1f1f1f1f1f1f1full, Set("f7", "f8")},
      {Sq("a8"), Set("a7"), FILE_A, FILE_A & 0x1f1f1f1f1f1f1f1full, Set("c7", "c8")},
  };
  for (const ShutIn& s : shutIns) {
    if (v.ownKing != s.king || !(v.ownPawns & s.pawn) || (v.ownPawns & ~s.rookFile) || (v.ownPawns & s.low)) continue;
    if (!(enemyKing & s.defender)) continue;
    const bool sameColour = DarkSquare(v.enemyKing) == DarkSquare(knight);
    return v.ownToMove ? sameColour : !sameColour;
  }
  // The lone pawn on the seventh with the defending king on the promotion square: the knight
  // mates only beside the attacking king on the sixth rank's two corner squares (g6, h6 or a6,
  // b6); anywhere else the king in the corner holds. A king beside the pawn is no fortress: a
  // knight guarding the promotion square lets the pawn through.
  if (v.ownPawns == Set("h7") && v.enemyKing == Sq("h8")) return !(Bit(v.ownKing) & Set("g6", "h6"));
  if (v.ownPawns == Set("a7") && v.enemyKing == Sq("a8")) return !(Bit(v.ownKing) & Set("a6", "b6"));
  return 0;
}

// The bishop and rook-pawn fortresses of the table, in the corner the defending king holds.
int BishopFortress(const PlyRecord& record, int attacker) {
  const bool white = attacker == WHITE;
  const int defenderKing = white ? record.blackKing : record.whiteKing;
  const int attackerKing = white ? record.whiteKing : record.blackKing;
  const Bitboard attackerPawns = record.pieces[PAWN | attacker], defenderPawns = record.pieces[PAWN | (attacker ^ 1)];
  const Bitboard home = white ? RANKS_7_8 : RANKS_1_2;
  if (!(Bit(defenderKing) & home)) return 0;
  const Bitboard aCorner = home & (FILE_A | FILE_B), hCorner = home & (FILE_G | FILE_H);
  if (FileOf(defenderKing) <= 4 && !(attackerPawns & FILES_E_H) && !(defenderPawns & FILES_E_H) &&
      !(Bit(attackerKing) & aCorner))
    return white ? MatchEndgamePattern(&record, 0) : MatchEndgamePatternBlack(&record, 2);
  if (FileOf(defenderKing) >= 3 && !((attackerPawns | defenderPawns) & FILES_A_D) && attackerPawns &&
      !(Bit(attackerKing) & hCorner))
    return white ? MatchEndgamePattern(&record, 1) : MatchEndgamePatternBlack(&record, 3);
  return 0;
}

}  // namespace

void InitEndgamePatterns() {
  for (int orientation = 0; orientation < PATTERN_ORIENTATIONS; ++orientation) {
    for (int i = 0; i < PATTERN_COUNT; ++i) orientations[orientation][i] = Oriented(PATTERN_TABLE[i], orientation);
    orientations[orientation][PATTERN_COUNT] = EndgamePattern{};
  }
}

const EndgamePattern* EndgamePatternsOf(int orientation) { return orientations[orientation & 3].data(); }

int MatchEndgamePattern(const PlyRecord* record, int orientation) {
  const Bitboard white = record->pieces[WHITE_PAWN], black = record->pieces[BLACK_PAWN];
  return Match(EndgamePatternsOf(orientation), black, white, record->pieces[WHITE_BISHOP], record->blackKing,
               record->whiteKing, white, black, orientation & 3);
}

int MatchEndgamePatternBlack(const PlyRecord* record, int orientation) {
  const Bitboard white = record->pieces[WHITE_PAWN], black = record->pieces[BLACK_PAWN];
  return Match(EndgamePatternsOf(orientation), white, black, record->pieces[BLACK_BISHOP], record->whiteKing,
               record->blackKing, white, black, orientation & 3);
}

int RecognizeBishopFortress(const PlyRecord* record, std::uint8_t) { return BishopFortress(*record, WHITE); }
int RecognizeBishopFortressBlack(const PlyRecord* record, std::uint8_t) { return BishopFortress(*record, BLACK); }
int RecognizeOppositeBishops(const PlyRecord* record, std::uint8_t) { return OppositeBishops(ViewOf(*record, WHITE)); }
int RecognizeOppositeBishopsBlack(const PlyRecord* record, std::uint8_t) {
  return OppositeBishops(ViewOf(*record, BLACK));
}
int RecognizeKnightPawns(const PlyRecord* record, std::uint8_t) { return KnightPawns(ViewOf(*record, WHITE)); }
int RecognizeKnightPawnsBlack(const PlyRecord* record, std::uint8_t) { return KnightPawns(ViewOf(*record, BLACK)); }

}  // namespace zeltomax
