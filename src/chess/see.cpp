// Static exchange on a move's target square: the material outcome when both sides keep
// recapturing there with their least valuable man, inside a window (alpha, beta).

#include <algorithm>

#include "chess/position.h"

namespace zelto {

namespace {

// Every man of either colour that attacks s through the occupancy occ.
Bitboard attackers_through(const Position& pos, Square s, Bitboard occ) {
  const Bitboard queens = pos.byType[QUEEN];
  const Bitboard rookLike = pos.byType[ROOK] | queens, bishopLike = pos.byType[BISHOP] | queens;
  Bitboard attackers = (PawnAttacks[BLACK][s] & pos.pieces(WHITE, PAWN)) |
                       (PawnAttacks[WHITE][s] & pos.pieces(BLACK, PAWN)) | (KnightAttacks[s] & pos.byType[KNIGHT]) |
                       (KingAttacks[s] & pos.byType[KING]);
  // Most target squares see no slider on their lines: the lookups are then spared.
  if (RookPseudoAttacks[s] & rookLike & occ) attackers |= rook_attacks(s, occ) & rookLike;
  if (BishopPseudoAttacks[s] & bishopLike & occ) attackers |= bishop_attacks(s, occ) & bishopLike;
  // Pawn, knight and king attackers come from whole-board sets, so this mask drops men already
  // lifted from occ during the exchange.
  return attackers & occ;
}

// Every rook-line and bishop-line slider of either colour that reaches s through occ, including
// men already taken off; callers mask the result with occ again.
Bitboard sliders_through(const Position& pos, Square s, Bitboard occ) {
  const Bitboard queens = pos.byType[QUEEN];
  return (rook_attacks(s, occ) & (pos.byType[ROOK] | queens)) |
         (bishop_attacks(s, occ) & (pos.byType[BISHOP] | queens));
}

// A slider on one of s's lines that does not attack s yet stands behind another man.
bool hidden_sliders(const Position& pos, Square s, Bitboard occ, Bitboard attackers) {
  const Bitboard queens = pos.byType[QUEEN];
  const Bitboard onLines = (RookPseudoAttacks[s] & (pos.byType[ROOK] | queens)) |
                           (BishopPseudoAttacks[s] & (pos.byType[BISHOP] | queens));
  // Such a slider is on the board, on a line to s, yet not attacking, so something blocks it; only
  // then must the exchange recompute sliders as capturers leave.
  return (onLines & occ & ~attackers) != 0;
}

// Men that may not capture on s: pinned men that would leave the line to their king.
Bitboard pinned_off_line(const Position& pos, Square s) {
  const StateRecord* st = pos.state;
  if (!st->pinned) return 0;
  // A pinned man stays allowed only when s lies on the line through its own king, so capturing
  // there keeps the pin.
  return (st->pinned & pos.byColour[WHITE] & ~LineMask[st->kingSquare[WHITE]][s]) |
         (st->pinned & pos.byColour[BLACK] & ~LineMask[st->kingSquare[BLACK]][s]);
}

struct Capturer {
  Square square;
  int type;
};

// The set must not be empty. Types are tried pawn to queen, so the cheapest capturer is found;
// anything left over is counted as the king.
Capturer least_valuable(const Position& pos, Bitboard set) {
  for (int type = PAWN; type < KING; ++type)
    if (Bitboard b = set & pos.byType[type]) return {lsb(b), type};
  return {lsb(set), KING};
}

template <bool Promotions>
int exchange(const Position& pos, Move m, int alpha, int beta) {
  const Square from = move_from(m), to = move_to(m);
  const StateRecord* st = pos.state;
  const int us = pos.sideToMove, them = us ^ 1;
  const Piece mover = pos.board[from];
  Bitboard occ = pos.occupied();

  int v = SEE_VALUE[pos.board[to]];
  if (type_of(mover) == KING) return v;
  int moverValue = SEE_VALUE[mover];
  if (m & MOVE_EN_PASSANT) {
    occ ^= square_bb(st->epSquare);
    v = SEE_VALUE[PAWN];
  }
  if (Promotions && (m & MOVE_PROMOTION)) {
    moverValue = SEE_VALUE[move_promotion_type(m)];
    v += moverValue - SEE_VALUE[PAWN];
  }
  // Even taking the target for nothing cannot beat alpha.
  if (v <= alpha) return alpha;
  int upper = std::min(beta, v);

  // A discovered check leaves the opponent no time to take back.
  if ((st->discoveredCheckers & square_bb(from)) && !(KingAttacks[st->kingSquare[them]] & square_bb(to)) &&
      ((m & MOVE_CAPTURE) || pos.givesCheck(m)))
    return v;

  // Their pawns taking on their last rank become queens: the extra is theirs at once.
  const bool theirPromotion = Promotions && relative_rank(them, to) == 7;
  const Bitboard theirPawns = pos.pieces(them, PAWN);
  // The result if they take the mover back for free. Example: pawn takes knight, 325 - 90 = 235;
  // with alpha 0, beta 1000 this becomes lower; a pawn recapture gives gain 235 + 90 = 325, we
  // have no attacker left, and 235 is returned.
  int balance = v - moverValue;
  if (theirPromotion && (PawnAttacks[us][to] & theirPawns)) balance -= SEE_PROMOTION_GAIN;
  if (balance >= upper) return upper;
  occ ^= square_bb(from);
  int lower = std::max(alpha, balance);

  Bitboard attackers = attackers_through(pos, to, occ);
  const Square ownKing = st->kingSquare[us], theirKing = st->kingSquare[them];
  // If our mover pinned one of their men from `from`, that man is free once the mover leaves.
  Bitboard allowed = ~pinned_off_line(pos, to) | BetweenMask[from][theirKing];

  Bitboard theirs = attackers & allowed & pos.byColour[them];
  if (!theirs) return upper;
  const bool xray = hidden_sliders(pos, to, occ, attackers);
  for (;;) {
    const Capturer their = least_valuable(pos, theirs);
    // Their pawn landing on its last rank becomes a queen, so taking it back wins a queen.
    const int theirValue = (theirPromotion && their.type == PAWN) ? SEE_VALUE[QUEEN] : SEE_VALUE[their.type];
    const int gain = balance + theirValue;
    // They would not recapture here, so the current lower bound stands.
    if (gain <= lower) break;
    upper = std::min(upper, gain);
    occ ^= square_bb(their.square);
    // Their capturer leaving frees any of our men it pinned against our king.
    allowed |= BetweenMask[their.square][ownKing];
    // A knight leaving opens no line; any other capturer may uncover a slider behind it.
    if (xray && their.type != KNIGHT) attackers |= sliders_through(pos, to, occ);
    attackers &= occ;

    const Bitboard ours = attackers & allowed & pos.byColour[us];
    if (!ours) break;
    // Their king took while we still attack the square, which is illegal, so that capture is not
    // made.
    if (their.type == KING) return upper;
    const Capturer own = least_valuable(pos, ours);
    balance = gain - SEE_VALUE[own.type];
    // One of their pawns still attacks the square and would retake with a promotion.
    if (theirPromotion && (attackers & theirPawns)) balance -= SEE_PROMOTION_GAIN;
    if (balance >= upper) return upper;
    lower = std::max(lower, balance);
    occ ^= square_bb(own.square);
    allowed |= BetweenMask[own.square][theirKing];
    if (xray && own.type != KNIGHT) attackers |= sliders_through(pos, to, occ);
    attackers &= occ;

    theirs = attackers & allowed & pos.byColour[them];
    if (!theirs) return upper;
    // Our king took while they still attack the square, which is illegal, so the last bound
    // stands.
    if (own.type == KING) break;
  }
  return lower;
}

}  // namespace

// Promotions are ignored.
int Position::see(Move m, int alpha, int beta) const { return exchange<false>(*this, m, alpha, beta); }

// Counts promotion gains for this move and for their pawns retaking on their last rank.
int Position::seeWithPromotions(Move m, int alpha, int beta) const { return exchange<true>(*this, m, alpha, beta); }

bool Position::promotionCaptureSquare(Square s) const {
  // PawnAttacks[BLACK][s] gives the squares from which a white pawn attacks s, so s must be on
  // White's last rank; the second line is the same test for Black.
  return ((RANK_8 & square_bb(s)) && (PawnAttacks[BLACK][s] & pieces(WHITE, PAWN))) ||
         ((RANK_1 & square_bb(s)) && (PawnAttacks[WHITE][s] & pieces(BLACK, PAWN)));
}

int Position::exchangeValue(Move m, int alpha, int beta) const {
  if ((m & MOVE_PROMOTION) || promotionCaptureSquare(move_to(m))) return seeWithPromotions(m, alpha, beta);
  return see(m, alpha, beta);
}

bool Position::seeNonNegative(Move m) const {
  const Square from = move_from(m), to = move_to(m);
  const StateRecord* st = state;
  const int us = sideToMove, them = us ^ 1;
  const Piece mover = board[from];
  // King moves, en passant and moves already marked with MOVE_GOOD_SEE pass without an exchange.
  if (type_of(mover) == KING || (m & (MOVE_EN_PASSANT | MOVE_GOOD_SEE))) return true;
  if ((st->discoveredCheckers & square_bb(from)) && !(KingAttacks[st->kingSquare[them]] & square_bb(to)) &&
      givesCheck(m))
    return true;

  const Bitboard allowed = ~pinned_off_line(*this, to);
  // A pawn attack costs every piece more than it can gain.
  if (type_of(mover) != PAWN && (PawnAttacks[us][to] & pieces(them, PAWN) & allowed)) return false;

  // The balance begins as the loss of the mover alone.
  int balance = -SEE_VALUE[mover];
  Bitboard occ = occupied() ^ square_bb(from);
  Bitboard attackers = attackers_through(*this, to, occ);
  Bitboard theirs = attackers & allowed & byColour[them];
  if (!theirs) return true;
  const bool xray = hidden_sliders(*this, to, occ, attackers);
  for (;;) {
    const Capturer their = least_valuable(*this, theirs);
    // Even winning their capturer back leaves us below zero.
    if (balance + SEE_VALUE[their.type] < 0) return false;
    occ ^= square_bb(their.square);
    if (xray && their.type != KNIGHT) attackers |= sliders_through(*this, to, occ);
    attackers &= occ;
    const Bitboard ours = attackers & allowed & byColour[us];
    // Balance is always negative here, so with no recapture the exchange is lost.
    if (!ours) return false;
    // Their king capture was illegal while we still attack the square.
    if (their.type == KING) return true;

    const Capturer own = least_valuable(*this, ours);
    balance += SEE_VALUE[their.type] - SEE_VALUE[own.type];
    // We are level or ahead, and they may stop capturing at this point.
    if (balance >= 0) return true;
    occ ^= square_bb(own.square);
    if (xray && own.type != KNIGHT) attackers |= sliders_through(*this, to, occ);
    attackers &= occ;
    theirs = attackers & allowed & byColour[them];
    if (!theirs) return true;
    // Our king capture was illegal while they still attack the square.
    if (own.type == KING) return false;
  }
}

}  // namespace zelto
