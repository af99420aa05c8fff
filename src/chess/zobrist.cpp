/*
 * Builds the random keys that hash a chess position: one per piece code and square, one for the
 * side to move, one per castling-rights value and one per en-passant square, all drawn in a fixed
 * order from one seeded generator. init_zobrist then precomputes, for each piece and pair of
 * squares, the single key that a move XORs into a hash.
 */
#include "chess/zobrist.h"

#include "chess/bitboard.h"

namespace zelto {

Key ZobristPiece[PIECE_CODE_COUNT][64];
Key ZobristSide;
Key ZobristCastling[16];
Key ZobristEnPassant[65];
Key MoveKeyTable[PIECE_CODE_COUNT * 64 * 64];

namespace {
// Multiply-with-carry generator; its state carries over between start-ups of the tables.
std::uint32_t seedZ = 362436069;
std::uint32_t seedW = 521288629;

std::uint32_t next32() {
  // Each half is a 16-bit multiply-with-carry step: the low 16 bits times the multiplier, plus the
  // high 16 bits as the carry.
  seedZ = 36969 * (seedZ & 0xffff) + (seedZ >> 16);
  seedW = 18000 * (seedW & 0xffff) + (seedW >> 16);
  return (seedZ << 16) + seedW;
}

Key next64() {
  // The high word is drawn in its own statement so it is taken first; swapping the draws would
  // change every key.
  Key high = next32();
  return (high << 32) | next32();
}

Key& move_key_ref(Piece p, Square from, Square to) { return MoveKeyTable[(p << 12) | (from << 6) | to]; }
}  // namespace

void init_zobrist() {
  for (Piece p = 0; p < PIECE_CODE_COUNT; ++p)
    for (Square s = 0; s < 64; ++s) ZobristPiece[p][s] = next64();
  ZobristSide = next64();
  // Castling value 0 hashes to zero, so it adds nothing to a key.
  ZobristCastling[0] = 0;
  for (int r = 1; r < 16; ++r) ZobristCastling[r] = next64();
  for (Square s = 0; s < 64; ++s) ZobristEnPassant[s] = next64();
  // The SQ_NONE entry is zero, so a position with no en-passant square adds nothing.
  ZobristEnPassant[SQ_NONE] = 0;

  for (Piece p = 0; p < PIECE_CODE_COUNT; ++p)
    for (Square from = 0; from < 64; ++from)
      for (Square to = 0; to < 64; ++to)
        move_key_ref(p, from, to) = ZobristPiece[p][from] ^ ZobristPiece[p][to] ^ ZobristSide;

  // Castling moves the rook as well.
  const Piece wk = make_piece(WHITE, KING), bk = make_piece(BLACK, KING);
  const Piece wr = make_piece(WHITE, ROOK), br = make_piece(BLACK, ROOK);
  move_key_ref(wk, sq::E1, sq::G1) ^= ZobristPiece[wr][sq::H1] ^ ZobristPiece[wr][sq::F1];
  move_key_ref(wk, sq::E1, sq::C1) ^= ZobristPiece[wr][sq::A1] ^ ZobristPiece[wr][sq::D1];
  move_key_ref(bk, sq::E8, sq::G8) ^= ZobristPiece[br][sq::H8] ^ ZobristPiece[br][sq::F8];
  move_key_ref(bk, sq::E8, sq::C8) ^= ZobristPiece[br][sq::A8] ^ ZobristPiece[br][sq::D8];

  // A pawn reaching the last rank becomes a queen; doMove corrects under-promotions.
  for (int c = WHITE; c <= BLACK; ++c) {
    const Piece pawn = make_piece(c, PAWN), queen = make_piece(c, QUEEN);
    const int fromRank = c == WHITE ? 6 : 1, toRank = c == WHITE ? 7 : 0;
    for (int f = 0; f < 8; ++f) {
      const Square from = make_square(f, fromRank);
      for (int df = -1; df <= 1; ++df) {
        if (f + df < 0 || f + df > 7) continue;
        const Square to = make_square(f + df, toRank);
        // XORing the pawn's to-square key takes back the pawn that the base entry put there, and
        // the queen key puts a queen there instead; df covers the straight push and both diagonal
        // captures.
        move_key_ref(pawn, from, to) ^= ZobristPiece[pawn][to] ^ ZobristPiece[queen][to];
      }
    }
  }
}

}  // namespace zelto
