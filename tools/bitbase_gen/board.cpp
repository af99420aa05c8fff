/*
 * Builds the attack geometry once, on the first call of geometry(), from the eight ray steps of
 * board.h and a knight's eight jumps: king and knight targets, pawn captures by colour, and for
 * each ray the squares lying between its start and every square it reaches.
 */
#include "board.h"

namespace bitbase_gen {
namespace {

bool on_board(int file, int rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }

Geometry build() {
  Geometry g{};
  static constexpr int KNIGHT_DF[8] = {1, 2, 2, 1, -1, -2, -2, -1};
  static constexpr int KNIGHT_DR[8] = {2, 1, -1, -2, -2, -1, 1, 2};
  for (int s = 0; s < 64; ++s) {
    const int f = file_of(s), r = rank_of(s);
    for (int d = 0; d < 8; ++d) {
      if (on_board(f + RAY_DF[d], r + RAY_DR[d])) g.king[s] |= bit((r + RAY_DR[d]) * 8 + f + RAY_DF[d]);
      if (on_board(f + KNIGHT_DF[d], r + KNIGHT_DR[d]))
        g.knight[s] |= bit((r + KNIGHT_DR[d]) * 8 + f + KNIGHT_DF[d]);
    }
    for (int df = -1; df <= 1; df += 2) {
      if (on_board(f + df, r + 1)) g.pawnAttacks[WHITE][s] |= bit((r + 1) * 8 + f + df);
      if (on_board(f + df, r - 1)) g.pawnAttacks[BLACK][s] |= bit((r - 1) * 8 + f + df);
    }
    // Walk each ray, recording the squares passed on the way to every square reached.
    for (int d = 0; d < 8; ++d) {
      Bits passed = 0;
      for (int nf = f + RAY_DF[d], nr = r + RAY_DR[d]; on_board(nf, nr); nf += RAY_DF[d], nr += RAY_DR[d]) {
        const int t = nr * 8 + nf;
        // The squares passed before t are stored before t joins them, so between excludes both
        // ends; from a1 (0) to d4 (27) it holds b2 and c3.
        g.between[s][t] = passed;
        (d < 4 ? g.straight : g.diagonal)[s][t] = true;
        passed |= bit(t);
      }
    }
  }
  return g;
}

}  // namespace

const Geometry& geometry() {
  static const Geometry g = build();
  return g;
}

}  // namespace bitbase_gen
