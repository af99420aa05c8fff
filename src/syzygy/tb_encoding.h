#pragma once
// Syzygy index encoding: from the squares of a table's men (in the table's piece
// order) to the position's index inside the table, with the format's symmetries:
// eight-fold for tables without pawns, left-right for tables with pawns.
//
// Squares here use the Syzygy numbering r = rank * 8 + file (a1 0, b1 1, ..., h8 63).

#include <cstdint>

namespace zelto {

// No table holds more men than this.
constexpr int TB_PIECES = 6;

// Index tables of the format, built once by tb_init_indices.
extern std::uint64_t TBBinomial[5][64];    // [k][n]: n over k + 1
extern std::uint64_t TBPawnIndex[5][24];   // [other leading pawns][leading-pawn square in flap order]
extern std::uint64_t TBPawnFactor[5][4];   // [other leading pawns][leading-pawn file a..d]

void tb_init_indices();

// Syzygy square of an engine square (file-major).
constexpr int tb_square(int engineSquare) { return ((engineSquare & 7) << 3) | (engineSquare >> 3); }

// Sizes of the groups of like men in the table's piece order, stored at the group's
// first man (0 at the others). Pawnless tables lead with the 3 unique men
// (encoding type 0) or the 2 kings (type 2); pawn tables with the leading pawns, then
// the other colour's pawns.
void tb_group_sizes_piece(int men, int encodingType, const std::uint8_t* pieceOrder, std::uint8_t* groups);
void tb_group_sizes_pawn(int men, const std::uint8_t pawns[2], const std::uint8_t* pieceOrder, std::uint8_t* groups);

// Multiplicative factor of each group (at the group's first man) in the order the
// table's header gives; returns the number of positions of the table part, or 0 when
// the order cannot be met (a corrupt header).
std::uint64_t tb_group_factors_piece(std::uint64_t* factors, int men, int order, const std::uint8_t* groups,
                                     int encodingType);
std::uint64_t tb_group_factors_pawn(std::uint64_t* factors, int men, int order1, int order2,
                                    const std::uint8_t* groups, int file);

// Chooses the leading pawn among squares[0 .. leadingPawns-1] (moved to squares[0])
// and returns the table file (a..d as 0..3) that holds the position.
int tb_pawn_file(int leadingPawns, int* squares);

// Index of a position whose men stand on `squares` (table order). The squares are
// rewritten (mirrored and sorted). An impossible placement (touching kings) gives an
// index beyond the table, which the decoder refuses.
std::uint64_t tb_index_pieces(int men, int encodingType, int* squares, const std::uint8_t* groups,
                              const std::uint64_t* factors);
std::uint64_t tb_index_pawns(int men, const std::uint8_t pawns[2], int* squares, const std::uint8_t* groups,
                             const std::uint64_t* factors);

}  // namespace zelto
