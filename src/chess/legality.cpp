// Tests of single moves: playable here (pseudo-legal), safe for the own king (legal),
// and giving check.

#include "chess/position.h"

namespace zelto {

namespace {
// Bits 16 and 17 name the promotion piece, from 0 for a knight to 3 for a queen. Without
// MOVE_PROMOTION both must be clear.
constexpr Move PROMOTION_PIECE_BITS = 0x30000;
}

// Checks a stored move word against this position: its flags, its mover, whether it reaches the
// target, and, when in check, whether it could end the check. Pins and attacks on a king's
// destination are not consulted here.
bool Position::isPseudoLegal(Move m) const {
  const Square from = move_from(m), to = move_to(m);
  if (m == MOVE_NONE || to >= 64) return false;
  const Piece piece = board[from];
  const int us = sideToMove;
  if (piece == NO_PIECE || colour_of(piece) != us) return false;
  const Piece target = board[to];
  if (!(m & MOVE_CAPTURE) && target != NO_PIECE) return false;
  // A stored word with stray bits is not a move of this program's generators.
  if (!(m & MOVE_PROMOTION) && (m & PROMOTION_PIECE_BITS)) return false;
  const StateRecord* st = state;

  if (m & MOVE_CASTLING) {
    // Only the king's own two-file step from its home square; anything else would move the wrong rook.
    if (st->checkers || (m & (MOVE_CAPTURE | MOVE_EN_PASSANT | MOVE_PROMOTION))) return false;
    const Square home = us == WHITE ? sq::E1 : sq::E8;
    if (from != home || type_of(piece) != KING) return false;
    // Squares run file × 8 + rank, so a two-file king step is ±16: e1 (32) goes to g1 (48)
    // kingside or to c1 (16) queenside.
    const bool kingside = to == home + 16;
    if (!kingside && to != home - 16) return false;
    const int right = (kingside ? WHITE_OO : WHITE_OOO) << (2 * us);
    if (!(st->castlingRights & right)) return false;
    // The rooks stand at from + 24 and from − 32, and only emptiness between king and rook is
    // tested. isLegalSpecial tests the king's passage squares for attacks.
    return !(BetweenMask[from][kingside ? from + 24 : from - 32] & occupied());
  }

  if (m & MOVE_CAPTURE) {
    if (m & MOVE_EN_PASSANT) {
      if (target != NO_PIECE) return false;
    } else if (target == NO_PIECE || colour_of(target) == us) {
      return false;
    }
  }

  const Bitboard checkers = st->checkers;
  const Square king = st->kingSquare[us];

  if (type_of(piece) == PAWN) {
    if (static_cast<bool>(m & MOVE_PROMOTION) != (relative_rank(us, to) == 7)) return false;
    if (m & MOVE_EN_PASSANT) {
      // epSquare holds the pawn that just stepped two, so it must sit on the destination file and
      // on the mover's rank.
      if (!(m & MOVE_CAPTURE) || st->epSquare != make_square(file_of(to), rank_of(from))) return false;
      if (!(PawnAttacks[us][from] & square_bb(to))) return false;
    } else if (m & MOVE_CAPTURE) {
      if (!(PawnAttacks[us][from] & square_bb(to))) return false;
    } else {
      const int up = us == WHITE ? 1 : -1;
      const bool single = to == from + up;
      // From e2 (33) a white pawn reaches e4 (35) only over an empty e3 (34). Relative rank 3 is
      // the fourth rank.
      const bool twoStep = to == from + 2 * up && board[from + up] == NO_PIECE && relative_rank(us, to) == 3;
      if (!single && !twoStep) return false;
    }
    // Against a single check a pawn must take the checker or land between it and the king. En
    // passant helps only when the pawn it removes is the checker.
    if (checkers) {
      if (more_than_one(checkers)) return false;
      const Square checker = lsb(checkers);
      if (m & MOVE_EN_PASSANT) return st->epSquare == checker;
      return ((BetweenMask[checker][king] | checkers) & square_bb(to)) != 0;
    }
    return true;
  }

  if (m & (MOVE_EN_PASSANT | MOVE_PROMOTION)) return false;
  if (!(PseudoAttacksByPiece[piece][from] & square_bb(to)) || (BetweenMask[from][to] & occupied())) return false;
  if (checkers) {
    // LineMask[checker][king] runs through both squares, so stepping away from a slider along it
    // stays in check: while the king still stands on its square, it shadows the square behind it.
    if (type_of(piece) == KING) {
      // Stepping back along a checking line stays in check.
      for (Bitboard b = checkers; b;) {
        const Square checker = pop_lsb(b);
        const int type = type_of(board[checker]);
        if (type != PAWN && type != KNIGHT && (LineMask[checker][king] & ~square_bb(checker) & square_bb(to)))
          return false;
      }
      return true;
    }
    if (more_than_one(checkers)) return false;
    const Square checker = lsb(checkers);
    return ((BetweenMask[checker][king] | checkers) & square_bb(to)) != 0;
  }
  return true;
}

// En passant gets its own sliding test. Any other move is judged by whether its destination is
// attacked, plus both passage squares when castling.
bool Position::isLegalSpecial(Move m) const {
  const Square from = move_from(m), to = move_to(m);
  const int us = sideToMove, them = us ^ 1;
  const Square king = state->kingSquare[us];

  if (m & MOVE_EN_PASSANT) {
    // Both pawns leave the capturing rank: a slider may see the king through the gap.
    const Bitboard occ = (occupied() ^ square_bb(from) ^ square_bb(state->epSquare)) | square_bb(to);
    const Bitboard queens = pieces(them, QUEEN);
    return !(bishop_attacks(king, occ) & (pieces(them, BISHOP) | queens)) &&
           !(rook_attacks(king, occ) & (pieces(them, ROOK) | queens));
  }
  if (m & MOVE_CASTLING) {
    // From e1 kingside this tests f1 and g1; g1 is tested again as the destination.
    const int step = to > from ? 8 : -8;
    if (attackersTo(them, from + step) || attackersTo(them, from + 2 * step)) return false;
  }
  return !attackersTo(them, to);
}

bool Position::givesSpecialCheck(Move m) const {
  const Square from = move_from(m), to = move_to(m);
  const StateRecord* st = state;
  const int us = sideToMove, them = us ^ 1;
  const Square enemyKing = st->kingSquare[them];
  const Bitboard kingBB = square_bb(enemyKing);

  if (m & MOVE_PROMOTION) {
    // The pawn's square is emptied so that the new piece's rays pass through it. The default case
    // is the queen.
    const Bitboard occ = occupied() ^ square_bb(from);
    switch (move_promotion_type(m)) {
      case KNIGHT: return (KnightAttacks[to] & kingBB) != 0;
      case BISHOP: return (bishop_attacks(to, occ) & kingBB) != 0;
      case ROOK: return (rook_attacks(to, occ) & kingBB) != 0;
      default: return (queen_attacks(to, occ) & kingBB) != 0;
    }
  }
  if (m & MOVE_EN_PASSANT) {
    const Bitboard occ = (occupied() ^ square_bb(from) ^ square_bb(st->epSquare)) | square_bb(to);
    const Bitboard queens = pieces(us, QUEEN);
    return (rook_attacks(enemyKing, occ) & (pieces(us, ROOK) | queens)) ||
           (bishop_attacks(enemyKing, occ) & (pieces(us, BISHOP) | queens));
  }
  // Castling: only the rook on its new square can give check.
  const bool kingside = to > from;
  // King e1 to g1 puts the h1 rook (from + 24) on f1 (to − 8); king e1 to c1 puts the a1 rook
  // (from − 32) on d1 (to + 8).
  const Square rookFrom = kingside ? from + 24 : from - 32;
  const Square rookTo = kingside ? to - 8 : to + 8;
  if (!(RookPseudoAttacks[rookTo] & kingBB)) return false;
  const Bitboard occ = (occupied() ^ square_bb(from) ^ square_bb(rookFrom)) | square_bb(to) | square_bb(rookTo);
  return (rook_attacks(rookTo, occ) & kingBB) != 0;
}

}  // namespace zelto
