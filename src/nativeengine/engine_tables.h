#pragma once
// The start-up tables of Zeltomax's core: square sets in the four rotated forms, piece
// targets, line attacks, rays, between and direction tables, pawn spans, the piece-square
// tables and the small evaluation tables. Filled once by the Init functions before any
// search (InitEngineTables), read without locks afterwards.

#include <array>
#include <cstdint>

#include "nativeengine/ply_record.h"

namespace zeltomax {

// The four forms of a line: the file (plain occupancy), the rank (transposed), the
// diagonal (file - rank constant) and the anti-diagonal (file + rank constant).
enum LineForm : int { LINE_FILE = 0, LINE_RANK = 1, LINE_DIAGONAL = 2, LINE_ANTI_DIAGONAL = 3 };

// DirectionTable bits: how two squares lie to each other.
constexpr std::uint8_t DIRECTION_FILE = 1;
constexpr std::uint8_t DIRECTION_RANK = 2;
constexpr std::uint8_t DIRECTION_DIAGONAL = 4;       // steps of +-9
constexpr std::uint8_t DIRECTION_ANTI_DIAGONAL = 8;  // steps of +-7
constexpr std::uint8_t DIRECTION_ROOK_LINE = DIRECTION_FILE | DIRECTION_RANK;
constexpr std::uint8_t DIRECTION_BISHOP_LINE = DIRECTION_DIAGONAL | DIRECTION_ANTI_DIAGONAL;

// SquareAttributes bits: a step in a direction is forbidden from squares with its edge bits.
constexpr std::uint8_t EDGE_RANK_8 = 1, EDGE_RANK_1 = 2, EDGE_FILE_H = 4, EDGE_FILE_A = 8;
constexpr std::uint8_t EDGE_RANKS_7_8 = 0x10, EDGE_RANKS_1_2 = 0x20, EDGE_FILES_G_H = 0x40, EDGE_FILES_A_B = 0x80;

// The eight direction steps (DirectionIndex values 0-7) and the edge bits each must avoid.
constexpr int DIRECTION_STEPS[8] = {1, -1, 8, -8, 9, -9, 7, -7};
constexpr std::uint8_t DIRECTION_EDGES[8] = {
    EDGE_RANK_8, EDGE_RANK_1, EDGE_FILE_H, EDGE_FILE_A, EDGE_FILE_H | EDGE_RANK_8,
    EDGE_FILE_A | EDGE_RANK_1, EDGE_FILE_H | EDGE_RANK_1, EDGE_FILE_A | EDGE_RANK_8};

// Rank masks over all files, and the board halves that hold files a-d and e-h.
constexpr Bitboard RANK_1 = 0x0101010101010101ULL;
constexpr Bitboard RankMask(int rank) { return RANK_1 << rank; }
constexpr Bitboard FILE_A = 0xffULL;
constexpr Bitboard FileMask(int file) { return FILE_A << (8 * file); }
constexpr Bitboard FILES_A_TO_D = 0x00000000ffffffffULL;
constexpr Bitboard FILES_E_TO_H = 0xffffffff00000000ULL;

struct PieceSquarePair {
  std::int16_t opening;
  std::int16_t endgame;
};
struct PhaseWeightPair {
  std::int32_t opening;
  std::int32_t endgame;
};

// ---- Built by InitAttackTables

extern Bitboard SquareBit[4][64];  // single-square sets by LineForm ([LINE_FILE] is the plain form)
extern Bitboard SquareClear[64];   // complements of the plain form
extern std::uint8_t SquareAttributes[64];
extern Bitboard KnightTargets[64];
extern Bitboard KingTargets[64];
extern Bitboard PawnAttackers[2][64];  // squares from which a pawn of that colour attacks the square
// Attacks along one line for each square and pattern of the 6 inner bits of the line's byte.
extern Bitboard LineAttacks[4][64][64];
extern std::uint8_t LineShift[4][64];  // shift that brings a square's inner line bits to bit 0
extern Bitboard RookRays[64];          // RayMasks: the rook lines and bishop lines of a square
extern Bitboard BishopRays[64];
extern Bitboard BetweenSquares[64][64];
extern std::uint8_t DirectionTable[64][64];  // DIRECTION_* bits, 0 when the squares share no line
extern std::int8_t DirectionIndex[64][64];   // index into DIRECTION_STEPS from the first toward the second, -1 none
extern Bitboard FrontSpan[2][64];            // squares ahead of a pawn of that colour on its own and adjacent files
extern Bitboard RanksAbove[8];               // all squares on ranks above / below a rank
extern Bitboard RanksBelow[8];
// King-to-pawn distance by pawn colour, king square, pawn square: the larger of twice the file
// distance and the rank distance, the rank distance counted double when the king is behind the pawn.
extern std::uint8_t KingDistance[2][64][64];

// ---- Built by InitEvalTables and the other initialisers

extern PieceSquarePair PieceSquareTable[PIECE_CODES][64];  // material included; black values negated
extern std::uint32_t PieceSquarePacked[PIECE_CODES][64];   // endgame * 65536 + opening
extern PhaseWeightPair PhaseWeights[32];
extern std::uint16_t PawnPhaseTable[9][32];  // [pawn count][phase]
extern std::int32_t LazyMarginTable[MARGIN_ENTRIES];
extern const std::array<std::int32_t, MARGIN_ENTRIES> DeltaMarginTable;  // fixed data
// Packed pin values by the PieceCode - 2 of the man in between: against the white king, the
// black king, the white queen and the black queen (InitEvalParams).
extern std::int32_t PinParams[4][10];
// Passed-pawn free-path bonuses (endgame half only) by [path kind][colour][rank index]: path
// free of own men, of enemy men, not controlled by the enemy (InitRankBonusTables).
extern std::int32_t FreePathBonus[3][2][8];

// ---- Fixed data

// Material by PieceCode, the same for both colours and phases.
constexpr std::int32_t MaterialValue[PIECE_CODES] = {0, 0, 268, 268, 813, 813, 813, 813, 1355, 1355, 2710, 2710, 0, 0};
// Value classes of the exchange test and the even-trade mark.
constexpr std::int32_t ValueClass[PIECE_CODES] = {0, 0, 1, 1, 3, 3, 3, 3, 5, 5, 9, 9, 20, 20};

// Packs an (opening, endgame) pair the way the piece-square sums add them.
constexpr std::uint32_t PackPair(int opening, int endgame) {
  return static_cast<std::uint32_t>(endgame) * 65536u + static_cast<std::uint32_t>(opening);
}
constexpr int UnpackOpening(std::uint32_t packed) { return static_cast<std::int16_t>(packed & 0xffff); }
// The endgame half borrows one when the opening half is negative.
constexpr int UnpackEndgame(std::uint32_t packed) {
  return static_cast<std::int16_t>(packed >> 16) + ((packed & 0x8000) ? 1 : 0);
}

void InitAttackTables();
void InitEvalTables();
void InitPhaseWeights();
void InitPawnPhaseTable();
void InitLazyMarginTable();
void InitEvalParams();
void InitRankBonusTables();

}  // namespace zeltomax
