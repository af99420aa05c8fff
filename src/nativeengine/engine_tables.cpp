/*
 * Builds the engine's precomputed board and evaluation tables at start-up. Square bits are kept in
 * four rotated line forms in which each line fills one byte, and sliding attacks are precomputed
 * for every 6-bit inner-occupancy pattern. Step targets, rays, between-squares, pawn spans and
 * king distances are derived from these, and the piece-square, phase, margin and packed bonus
 * tables are filled from small source tables. InitSquares must run first, because every later
 * builder reads the edge attributes, square bits or rank masks it writes.
 */
#include "nativeengine/engine_tables.h"

#include <array>
#include <cstdlib>

namespace zeltomax {

// Indexed [form][square]. In each form a square's whole line falls into one byte; see InitSquares.
Bitboard SquareBit[4][64];
Bitboard SquareClear[64];
std::uint8_t SquareAttributes[64];
Bitboard KnightTargets[64];
Bitboard KingTargets[64];
Bitboard PawnAttackers[2][64];
// Indexed by form, square and a 6-bit pattern of the line's inner occupancy; all 64 patterns are
// filled.
Bitboard LineAttacks[4][64][64];
std::uint8_t LineShift[4][64];
Bitboard RookRays[64];
Bitboard BishopRays[64];
Bitboard BetweenSquares[64][64];
// DirectionTable holds the form's direction bit for two squares on a common line, 0 otherwise.
// DirectionIndex holds the step direction from the first square to the second, -1 otherwise.
std::uint8_t DirectionTable[64][64];
std::int8_t DirectionIndex[64][64];
Bitboard FrontSpan[2][64];
Bitboard RanksAbove[8];
Bitboard RanksBelow[8];
// Indexed by colour, king square and pawn square; InitPawnTables gives the weighting.
std::uint8_t KingDistance[2][64][64];

PieceSquarePair PieceSquareTable[PIECE_CODES][64];
std::uint32_t PieceSquarePacked[PIECE_CODES][64];
PhaseWeightPair PhaseWeights[32];
std::uint16_t PawnPhaseTable[9][32];
std::int32_t LazyMarginTable[MARGIN_ENTRIES];
std::int32_t PinParams[4][10];
std::int32_t FreePathBonus[3][2][8];

namespace {

// Values: 336, then 368, then 416 rising by 48 from index 2 to 56 (index 10 gives 800, index 56
// gives 3008), then 2304 for indices 57 to 63, then 4096 beyond.
constexpr std::array<std::int32_t, MARGIN_ENTRIES> MakeDeltaMargins() {
  std::array<std::int32_t, MARGIN_ENTRIES> table{};
  table[0] = 336;
  table[1] = 368;
  for (int i = 2; i <= 56; ++i) table[i] = 416 + 48 * (i - 2);
  for (int i = 57; i <= 63; ++i) table[i] = 2304;
  for (int i = 64; i < MARGIN_ENTRIES; ++i) table[i] = 4096;
  return table;
}

// The byte of a square's line in each rotated form (its bit inside the byte is the square's
// rank, or its file in the transposed form).
int LineByte(LineForm form, int square) {
  const int file = FileOf(square), rank = RankOf(square);
  // For file 2, rank 5, the byte is 2 in the file form, 5 in the rank form, (2 - 5) & 7 = 5 on the
  // diagonal and 7 on the anti-diagonal. With LineBit, the SquareBit positions are 21, 42, 45 and
  // 61.
  switch (form) {
    case LINE_FILE: return file;
    case LINE_RANK: return rank;
    case LINE_DIAGONAL: return (file - rank) & 7;
    case LINE_ANTI_DIAGONAL: return (file + rank) & 7;
  }
  // Not reached for the four listed forms; it keeps every path returning a value.
  return 0;
}
int LineBit(LineForm form, int square) { return form == LINE_RANK ? FileOf(square) : RankOf(square); }

// The target of one step from a square, or -1 when the step would leave the board.
int Step(int square, int direction) {
  // Reads SquareAttributes, so it only works once InitSquares has filled them.
  if (SquareAttributes[square] & DIRECTION_EDGES[direction]) return -1;
  return square + DIRECTION_STEPS[direction];
}

// The two directions of each line form.
constexpr int FORM_DIRECTIONS[4][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}};
constexpr std::uint8_t FORM_DIRECTION_BIT[4] = {DIRECTION_FILE, DIRECTION_RANK, DIRECTION_DIAGONAL,
                                                DIRECTION_ANTI_DIAGONAL};

void InitSquares() {
  for (int s = 0; s < 64; ++s) {
    const int file = FileOf(s), rank = RankOf(s);
    std::uint8_t attributes = 0;
    if (rank == 7) attributes |= EDGE_RANK_8;
    if (rank == 0) attributes |= EDGE_RANK_1;
    if (file == 7) attributes |= EDGE_FILE_H;
    if (file == 0) attributes |= EDGE_FILE_A;
    if (rank >= 6) attributes |= EDGE_RANKS_7_8;
    if (rank <= 1) attributes |= EDGE_RANKS_1_2;
    if (file >= 6) attributes |= EDGE_FILES_G_H;
    if (file <= 1) attributes |= EDGE_FILES_A_B;
    SquareAttributes[s] = attributes;
    for (int form = 0; form < 4; ++form) {
      const auto f = static_cast<LineForm>(form);
      SquareBit[form][s] = Bitboard{1} << (LineByte(f, s) * 8 + LineBit(f, s));
      // Shifting a line's occupancy right by byte * 8 + 1 brings the inner bits 1 to 6 down to
      // bits 0 to 5, the layout of the patterns in LineAttacks.
      LineShift[form][s] = static_cast<std::uint8_t>(LineByte(f, s) * 8 + 1);
    }
    // The mask is built from the file form's bit only.
    SquareClear[s] = ~SquareBit[LINE_FILE][s];
  }
  for (int r = 0; r < 8; ++r) {
    RanksAbove[r] = 0;
    RanksBelow[r] = 0;
    for (int other = 0; other < 8; ++other) {
      // Only strictly higher or lower ranks count, so RanksAbove[7] and RanksBelow[0] stay empty.
      if (other > r) RanksAbove[r] |= RankMask(other);
      if (other < r) RanksBelow[r] |= RankMask(other);
    }
  }
}

void InitStepTargets() {
  // Knight steps as (file, rank) offsets with the edge bits each must avoid.
  struct KnightStep {
    int delta;
    std::uint8_t edges;
  };
  // With squares numbered file * 8 + rank, +6 is one file right and two ranks down, hence the
  // H-file and ranks 1-2 guards; +15 is two files right and one rank down.
  constexpr KnightStep KNIGHT_STEPS[8] = {
      {6, EDGE_FILE_H | EDGE_RANKS_1_2},   {10, EDGE_FILE_H | EDGE_RANKS_7_8}, {-6, EDGE_FILE_A | EDGE_RANKS_7_8},
      {-10, EDGE_FILE_A | EDGE_RANKS_1_2}, {15, EDGE_FILES_G_H | EDGE_RANK_1}, {17, EDGE_FILES_G_H | EDGE_RANK_8},
      {-15, EDGE_FILES_A_B | EDGE_RANK_8}, {-17, EDGE_FILES_A_B | EDGE_RANK_1}};
  for (int s = 0; s < 64; ++s) {
    KnightTargets[s] = 0;
    for (const KnightStep& step : KNIGHT_STEPS)
      if (!(SquareAttributes[s] & step.edges)) KnightTargets[s] |= SquareBit[LINE_FILE][s + step.delta];
    KingTargets[s] = 0;
    for (int d = 0; d < 8; ++d)
      if (const int t = Step(s, d); t >= 0) KingTargets[s] |= SquareBit[LINE_FILE][t];
  }
  // Zeroed in a separate pass, because the next loop ORs into target entries other than the one it
  // visits.
  for (int s = 0; s < 64; ++s) {
    PawnAttackers[WHITE][s] = 0;
    PawnAttackers[BLACK][s] = 0;
  }
  // Built backwards: each source square s is set in the entry of every square t it attacks, so
  // PawnAttackers[colour][t] lists the squares from which a pawn of that colour attacks t.
  for (int s = 0; s < 64; ++s) {
    // A white pawn attacks up-left (-7) and up-right (+9); a black pawn down-left (-9) and down-right (+7).
    for (int d : {7, 4})
      if (const int t = Step(s, d); t >= 0) PawnAttackers[WHITE][t] |= SquareBit[LINE_FILE][s];
    for (int d : {5, 6})
      if (const int t = Step(s, d); t >= 0) PawnAttackers[BLACK][t] |= SquareBit[LINE_FILE][s];
  }
}

void InitLines() {
  for (int s = 0; s < 64; ++s) {
    RookRays[s] = 0;
    BishopRays[s] = 0;
    for (int t = 0; t < 64; ++t) {
      BetweenSquares[s][t] = 0;
      DirectionTable[s][t] = 0;
      // -1 and 0 mark pairs on no common line; the walk below overwrites only the pairs that share
      // a line.
      DirectionIndex[s][t] = -1;
    }
  }
  for (int s = 0; s < 64; ++s) {
    for (int form = 0; form < 4; ++form) {
      for (int direction : FORM_DIRECTIONS[form]) {
        Bitboard between = 0;
        // Forms 0 and 1 feed RookRays, forms 2 and 3 BishopRays. BetweenSquares is stored before t
        // joins `between`, so it holds only the squares strictly between, which is empty for
        // neighbours.
        for (int t = Step(s, direction); t >= 0; t = Step(t, direction)) {
          (form < 2 ? RookRays : BishopRays)[s] |= SquareBit[LINE_FILE][t];
          DirectionTable[s][t] = FORM_DIRECTION_BIT[form];
          DirectionIndex[s][t] = static_cast<std::int8_t>(direction);
          BetweenSquares[s][t] = between;
          between |= SquareBit[LINE_FILE][t];
        }
      }
      // A ray stops at and includes the first occupied square; the line's end squares are
      // outside the inner bits and end every walk anyway.
      const auto f = static_cast<LineForm>(form);
      // In the rank form, from the a-file with pattern 0b000100 (only the d-file's bit set), the
      // walk adds b, c and d, then stops. Pattern 0 gives the whole line.
      for (int pattern = 0; pattern < 64; ++pattern) {
        Bitboard attacks = 0;
        for (int direction : FORM_DIRECTIONS[form]) {
          for (int t = Step(s, direction); t >= 0; t = Step(t, direction)) {
            attacks |= SquareBit[LINE_FILE][t];
            const int bit = LineBit(f, t);
            if (bit >= 1 && bit <= 6 && (pattern >> (bit - 1) & 1)) break;
          }
        }
        LineAttacks[form][s][pattern] = attacks;
      }
    }
  }
}

void InitPawnTables() {
  for (int s = 0; s < 64; ++s) {
    const int file = FileOf(s), rank = RankOf(s);
    Bitboard files = FileMask(file);
    if (file > 0) files |= FileMask(file - 1);
    if (file < 7) files |= FileMask(file + 1);
    // Own and neighbouring files on ranks strictly ahead: above for white, below for black.
    FrontSpan[WHITE][s] = files & RanksAbove[rank];
    FrontSpan[BLACK][s] = files & RanksBelow[rank];
  }
  for (int colour : {WHITE, BLACK}) {
    for (int king = 0; king < 64; ++king) {
      for (int pawn = 0; pawn < 64; ++pawn) {
        const int fileDistance = std::abs(FileOf(king) - FileOf(pawn));
        int rankDistance = std::abs(RankOf(king) - RankOf(pawn));
        // Behind means on the side the pawn comes from for that colour.
        const bool behind = colour == WHITE ? RankOf(king) < RankOf(pawn) : RankOf(king) > RankOf(pawn);
        if (behind) rankDistance *= 2;
        // Files count double. For white, a king on e2 with a pawn on e5 is behind: 3 ranks doubled
        // gives 6. A king on d6 with the same pawn gives max(2, 1) = 2.
        const int distance = 2 * fileDistance > rankDistance ? 2 * fileDistance : rankDistance;
        KingDistance[colour][king][pawn] = static_cast<std::uint8_t>(distance);
      }
    }
  }
}

// Piece-square sources in rank-major order (a1, b1 .. h1, a2 ..), white's view, without material.
struct SourceTable {
  std::int16_t opening[64];
  std::int16_t endgame[64];
};

// Knight, bishop and queen rows give files a-d from rank 8 down to rank 1; e-h mirror them.
constexpr std::int16_t KNIGHT_OPENING_ROWS[8][4] = {{-449, -137, -82, -54}, {-109, -53, 1, 29},   {-25, 30, 85, 113},
                                                    {-26, 29, 85, 112},     {-54, 0, 56, 84},     {-111, -55, 0, 27},
                                                    {-195, -139, -84, -56}, {-279, -223, -168, -140}};
constexpr std::int16_t KNIGHT_ENDGAME_ROWS[8][4] = {{-80, -48, -32, -24}, {-48, -32, -16, -8}, {-32, -16, 0, 8},
                                                    {-24, -8, 8, 16},     {-24, -8, 8, 16},    {-32, -16, 0, 8},
                                                    {-48, -32, -16, -8},  {-80, -48, -32, -24}};
constexpr std::int16_t BISHOP_OPENING_ROWS[8][4] = {{-40, -47, -35, -23}, {-47, 6, -11, 0},  {-35, -11, 30, 11},
                                                    {-23, 0, 11, 53},     {-23, 0, 11, 53},  {-35, -11, 30, 11},
                                                    {-47, 6, -11, 0},     {-60, -67, -55, -43}};
constexpr std::int16_t BISHOP_ENDGAME_ROWS[8][4] = {{-23, -15, -11, -7}, {-15, -7, -3, 0}, {-11, -3, 0, 3},
                                                    {-7, 0, 3, 7},       {-7, 0, 3, 7},    {-11, -3, 0, 3},
                                                    {-15, -7, -3, 0},    {-23, -15, -11, -7}};
constexpr std::int16_t QUEEN_OPENING_ROWS[8][4] = {{-47, -31, -23, -15}, {-31, -15, -7, 0}, {-23, -7, 0, 7},
                                                   {-15, 0, 7, 15},      {-15, 0, 7, 15},   {-23, -7, 0, 7},
                                                   {-31, -15, -7, 0},    {-63, -47, -39, -31}};
constexpr std::int16_t QUEEN_ENDGAME_ROWS[8][4] = {{-51, -34, -25, -17}, {-34, -17, -8, 0}, {-25, -8, 0, 8},
                                                   {-17, 0, 8, 17},      {-17, 0, 8, 17},   {-25, -8, 0, 8},
                                                   {-34, -17, -8, 0},    {-51, -34, -25, -17}};

// Row 0 lands on rank index 7. Files e to h read columns 3 down to 0, so the f-file takes column
// 2: the knight's opening value on f1 is -168.
void FillMirroredRows(const std::int16_t (&rows)[8][4], std::int16_t (&out)[64]) {
  for (int row = 0; row < 8; ++row) {
    const int rank = 7 - row;
    for (int file = 0; file < 8; ++file) out[rank * 8 + file] = rows[row][file < 4 ? file : 7 - file];
  }
}

SourceTable SourceFor(PieceCode kind) {
  // Zero-filled, so kinds with no case below, and the rook's endgame half, stay 0 unless set.
  SourceTable t{};
  constexpr int PAWN_OPENING[8] = {-42, -14, 0, 14, 14, 0, -14, -42};
  constexpr int PAWN_ENDGAME[8] = {21, 7, 0, -7, -7, 0, 7, 21};
  constexpr int KING_BASE[8] = {112, 150, 75, 0, 0, 75, 150, 112};
  constexpr int KING_EDGE[8] = {-2, 0, 1, 2, 2, 1, 0, -2};
  constexpr int ROOK_OPENING[8] = {-16, -8, 0, 8, 8, 0, -8, -16};
  for (int rank = 0; rank < 8; ++rank) {
    for (int file = 0; file < 8; ++file) {
      const int i = rank * 8 + file;
      switch (kind) {
        case PAWN: {
          // d4, e4, d5 and e5 add 16 in both phases.
          const bool centre = (file == 3 || file == 4) && (rank == 3 || rank == 4);
          t.opening[i] = static_cast<std::int16_t>(PAWN_OPENING[file] + (centre ? 16 : 0));
          t.endgame[i] = static_cast<std::int16_t>(PAWN_ENDGAME[file] + (centre ? 16 : 0));
          break;
        }
        case KING:
          t.opening[i] = static_cast<std::int16_t>(KING_BASE[file] - 2 * rank);
          // The endgame king rises toward the centre: e4 gives 32 * (2 + 2) = 128 and a1 gives 32
          // * (-2 - 2) = -128. In the opening, each rank up costs 2.
          t.endgame[i] = static_cast<std::int16_t>(32 * (KING_EDGE[file] + KING_EDGE[rank]));
          break;
        case ROOK:
          t.opening[i] = static_cast<std::int16_t>(ROOK_OPENING[file]);
          t.endgame[i] = 0;
          break;
        default: break;
      }
    }
  }
  if (kind == KNIGHT) {
    FillMirroredRows(KNIGHT_OPENING_ROWS, t.opening);
    FillMirroredRows(KNIGHT_ENDGAME_ROWS, t.endgame);
    t.endgame[5 * 8 + 6] = -24;  // g6 is the table's one exception to the mirror
  } else if (kind == BISHOP) {
    FillMirroredRows(BISHOP_OPENING_ROWS, t.opening);
    FillMirroredRows(BISHOP_ENDGAME_ROWS, t.endgame);
  } else if (kind == QUEEN) {
    FillMirroredRows(QUEEN_OPENING_ROWS, t.opening);
    FillMirroredRows(QUEEN_ENDGAME_ROWS, t.endgame);
  }
  return t;
}

}  // namespace

// Built by a constexpr function, so unlike the tables above it needs no Init call.
const std::array<std::int32_t, MARGIN_ENTRIES> DeltaMarginTable = MakeDeltaMargins();

void InitAttackTables() {
  // InitSquares comes first, since it supplies SquareAttributes, SquareBit and the rank masks that
  // the other three read.
  InitSquares();
  InitStepTargets();
  InitLines();
  InitPawnTables();
}

void InitEvalTables() {
  for (int s = 0; s < 64; ++s) {
    // Codes 0 and 1 are zeroed; the loop below fills the codes from PAWN upward.
    PieceSquareTable[0][s] = PieceSquareTable[1][s] = {0, 0};
    PieceSquarePacked[0][s] = PieceSquarePacked[1][s] = 0;
  }
  // Adds MaterialValue[kind] to each source value, so the entries carry material as well as
  // placement.
  for (PieceCode kind : {PAWN, KNIGHT, BISHOP, ROOK, QUEEN, KING}) {
    const SourceTable source = SourceFor(kind);
    for (int s = 0; s < 64; ++s) {
      const int file = FileOf(s), rank = RankOf(s);
      // Sources are rank-major, so s is mapped through FileOf and RankOf. Black reads the
      // rank-mirrored square (a black piece on e7 reads white's e2), and its sum is negated.
      const int white = rank * 8 + file, black = (7 - rank) * 8 + file;
      const PieceSquarePair w = {static_cast<std::int16_t>(MaterialValue[kind] + source.opening[white]),
                                 static_cast<std::int16_t>(MaterialValue[kind] + source.endgame[white])};
      const PieceSquarePair b = {static_cast<std::int16_t>(-(MaterialValue[kind] + source.opening[black])),
                                 static_cast<std::int16_t>(-(MaterialValue[kind] + source.endgame[black]))};
      PieceSquareTable[kind][s] = w;
      // White sits at code kind and black at kind + 1.
      PieceSquareTable[kind + 1][s] = b;
      // The packed word holds the same opening and endgame pair as the unpacked entry.
      PieceSquarePacked[kind][s] = PackPair(w.opening, w.endgame);
      PieceSquarePacked[kind + 1][s] = PackPair(b.opening, b.endgame);
    }
  }
}

void InitPhaseWeights() {
  for (int i = 0; i < 32; ++i) {
    // round(12.48 * i) in integers: 12.48 * i is never halfway between two integers.
    const int x = i < 24 ? (1248 * i + 50) / 100 : 300;
    // Each pair sums to 300: i = 10 gives {125, 175}, i = 23 gives {287, 13}, and i = 24 to 31
    // gives {300, 0}.
    PhaseWeights[i] = {x, 300 - x};
  }
}

void InitPawnPhaseTable() {
  // Each pawn weighs 5k + 6 below k = 12; that formula reaches 66 at k = 12, and the weight stays
  // 66 from there on. For example, n = 8 and k = 4 give 26 * 8 = 208.
  for (int n = 0; n <= 8; ++n)
    for (int k = 0; k < 32; ++k) PawnPhaseTable[n][k] = static_cast<std::uint16_t>(k < 12 ? (5 * k + 6) * n : 66 * n);
}

void InitLazyMarginTable() {
  LazyMarginTable[0] = 0;
  // Entry i is 256 + 80i, e.g. 496 for i = 3; entry 0 alone is 0.
  for (int i = 1; i < MARGIN_ENTRIES; ++i) LazyMarginTable[i] = 256 + 80 * i;
}

void InitEvalParams() {
  constexpr int ROWS[4][10] = {{0, 0, -32, -120, -32, -120, -48, -120, -64, 0},
                               {0, 0, 120, 32, 120, 32, 120, 48, 0, 64},
                               {0, 0, -24, -64, -32, -64, -48, -64, -64, 0},
                               {0, 0, 64, 24, 64, 32, 64, 48, 0, 64}};
  // Both halves of each packed pair get the same value, and the first two entries of every row are
  // 0.
  for (int row = 0; row < 4; ++row)
    for (int i = 0; i < 10; ++i) PinParams[row][i] = static_cast<std::int32_t>(PackPair(ROWS[row][i], ROWS[row][i]));
}

void InitRankBonusTables() {
  constexpr int ROWS[3][6] = {{0, 0, 2, 6, 13, 21}, {0, 0, 11, 30, 63, 105}, {0, 0, 8, 24, 48, 80}};
  for (int kind = 0; kind < 3; ++kind) {
    for (int rank = 0; rank < 8; ++rank) {
      // Ranks 0 and 7 get nothing. Black reads the row mirrored, so kind 1 gives 105 on white's
      // rank index 6 and on black's rank index 1.
      const int white = rank >= 1 && rank <= 6 ? ROWS[kind][rank - 1] : 0;
      const int black = rank >= 1 && rank <= 6 ? ROWS[kind][6 - rank] : 0;
      // Only the endgame half carries the bonus; the opening half is 0.
      FreePathBonus[kind][WHITE][rank] = static_cast<std::int32_t>(PackPair(0, white));
      FreePathBonus[kind][BLACK][rank] = static_cast<std::int32_t>(PackPair(0, black));
    }
  }
}

}  // namespace zeltomax
