#pragma once
// The generator's own board: squares rank by rank (a1 0, b1 1, ..., a2 8, ..., h8 63),
// men as (colour, type) and the attack geometry of a board with at most five men.

#include <cstdint>

namespace bitbase_gen {

using Bits = std::uint64_t;

enum Colour : int { WHITE = 0, BLACK = 1 };
// Order of the men after the kings inside a table: by colour, then by this type order.
enum ManType : int { KING = 0, QUEEN = 1, ROOK = 2, BISHOP = 3, KNIGHT = 4, PAWN = 5 };

constexpr int rank_of(int s) { return s >> 3; }
constexpr int file_of(int s) { return s & 7; }
constexpr Bits bit(int s) { return Bits{1} << s; }
constexpr int king_distance(int a, int b) {
  const int df = file_of(a) > file_of(b) ? file_of(a) - file_of(b) : file_of(b) - file_of(a);
  const int dr = rank_of(a) > rank_of(b) ? rank_of(a) - rank_of(b) : rank_of(b) - rank_of(a);
  return df > dr ? df : dr;
}

struct Geometry {
  Bits king[64];
  Bits knight[64];
  // Squares a pawn of the colour on the square attacks.
  Bits pawnAttacks[2][64];
  // Squares strictly between two squares on a common rank, file or diagonal (0 otherwise).
  Bits between[64][64];
  bool straight[64][64];  // common rank or file
  bool diagonal[64][64];  // common diagonal
};

const Geometry& geometry();

// Whether a man of `type` and `colour` on `from` attacks `to` on the board `occupied`.
inline bool attacks(int type, int colour, int from, int to, Bits occupied) {
  const Geometry& g = geometry();
  switch (type) {
    case KING: return g.king[from] & bit(to);
    case KNIGHT: return g.knight[from] & bit(to);
    case PAWN: return g.pawnAttacks[colour][from] & bit(to);
    case ROOK: return g.straight[from][to] && !(g.between[from][to] & occupied);
    case BISHOP: return g.diagonal[from][to] && !(g.between[from][to] & occupied);
    case QUEEN:
      return (g.straight[from][to] || g.diagonal[from][to]) && !(g.between[from][to] & occupied);
  }
  return false;
}

// The eight ray steps as (file, rank) deltas: four straight, then four diagonal.
inline constexpr int RAY_DF[8] = {1, -1, 0, 0, 1, 1, -1, -1};
inline constexpr int RAY_DR[8] = {0, 0, 1, -1, 1, -1, 1, -1};

}  // namespace bitbase_gen
