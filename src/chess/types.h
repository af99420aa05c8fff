#pragma once
// The chess core's value types: squares, pieces, moves and square sets.

#include <bit>
#include <cstdint>

namespace zelto {

using Bitboard = std::uint64_t;
using Key = std::uint64_t;

// File-major numbering: a1 0, a2 1, ..., a8 7, b1 8, ..., h8 63. One rank up is +1, one file right +8.
using Square = int;
constexpr Square SQ_NONE = 64;

constexpr Square make_square(int file, int rank) { return file * 8 + rank; }
constexpr int file_of(Square s) { return s >> 3; }
constexpr int rank_of(Square s) { return s & 7; }
// Rank counted from the colour's own side: 0 is its first rank.
constexpr int relative_rank(int colour, Square s) { return colour == 0 ? rank_of(s) : 7 - rank_of(s); }

namespace sq {
constexpr Square A1 = 0, A2 = 1, A8 = 7, B1 = 8, C1 = 16, D1 = 24, D8 = 31, E1 = 32, E4 = 35, E5 = 36,
                 E8 = 39, F1 = 40, F8 = 47, G1 = 48, G8 = 55, H1 = 56, H8 = 63, C8 = 23, D4 = 27;
}

enum Colour : int { WHITE = 0, BLACK = 1 };
constexpr int operator~(Colour c) { return c ^ 1; }

// Piece type 1..6 and piece code: white 1..6, black 9..14, 0 empty.
enum PieceType : int { NO_PIECE_TYPE = 0, PAWN = 1, KNIGHT = 2, BISHOP = 3, ROOK = 4, QUEEN = 5, KING = 6 };
using Piece = int;
constexpr Piece NO_PIECE = 0;
constexpr Piece make_piece(int colour, int type) { return (colour << 3) | type; }
constexpr int colour_of(Piece p) { return p >> 3; }
constexpr int type_of(Piece p) { return p & 7; }
constexpr int PIECE_CODE_COUNT = 15;
inline constexpr char PIECE_CHARS[] = " PNBRQK__pnbrqk";

// Castling rights: K 1, Q 2, k 4, q 8.
constexpr int WHITE_OO = 1, WHITE_OOO = 2, BLACK_OO = 4, BLACK_OOO = 8;

// A move is a 32-bit word; two moves are the same move when their low 22 bits agree.
using Move = std::uint32_t;
constexpr Move MOVE_NONE = 0;
constexpr Move MOVE_NULL = 0x101;  // a2-a2
constexpr Move MOVE_CASTLING = 0x40000;
constexpr Move MOVE_EN_PASSANT = 0x80000;
constexpr Move MOVE_PROMOTION = 0x100000;
constexpr Move MOVE_CAPTURE = 0x200000;
constexpr Move MOVE_GOOD_SEE = 0x800000;
constexpr Move MOVE_ID_MASK = 0x3fffff;
constexpr Move MOVE_SPECIAL_MASK = MOVE_CASTLING | MOVE_EN_PASSANT | MOVE_PROMOTION;

constexpr Square move_from(Move m) { return static_cast<Square>(m & 63); }
constexpr Square move_to(Move m) { return static_cast<Square>((m >> 8) & 0xff); }
// Promotion piece type (knight..queen) of a promotion move.
constexpr int move_promotion_type(Move m) { return static_cast<int>((m >> 16) & 3) + KNIGHT; }
constexpr bool same_move(Move a, Move b) { return ((a ^ b) & MOVE_ID_MASK) == 0; }
constexpr Move make_move(Square from, Square to, Move flags = 0) {
  return static_cast<Move>(from) | (static_cast<Move>(to) << 8) | flags;
}
constexpr Move make_promotion(Square from, Square to, int type, Move flags = 0) {
  return make_move(from, to, flags | MOVE_PROMOTION | (static_cast<Move>(type - KNIGHT) << 16));
}

// No legal chess position has more than 218 moves; every move buffer holds this many.
constexpr int MAX_MOVES = 256;

// Square-set helpers.
constexpr Bitboard square_bb(Square s) { return Bitboard{1} << s; }
constexpr int popcount(Bitboard b) { return std::popcount(b); }
constexpr Square lsb(Bitboard b) { return std::countr_zero(b); }
constexpr Square msb(Bitboard b) { return 63 - std::countl_zero(b); }
constexpr bool more_than_one(Bitboard b) { return (b & (b - 1)) != 0; }
inline Square pop_lsb(Bitboard& b) {
  Square s = lsb(b);
  b &= b - 1;
  return s;
}

}  // namespace zelto
