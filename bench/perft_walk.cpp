/*
 * Counts the leaves of the legal move tree under a position to a fixed depth, for the perft
 * benchmark. perft picks one of three instantiations of walk, which builds each node's legal list
 * with legal_moves, then plays, recurses into and undoes every move, so the position is left as it
 * was given. At depth 1 the leaves are counted, not played: as the list's length, with
 * count_generated_moves (the picker's generator stages filtered by isLegal), or with
 * count_legal_moves, which works from bitboards alone through king_danger and pinned_to.
 * parse_perft_line turns one text line into the FEN, optional name and per-depth counts that the
 * caller checks against.
 */
#include "perft_walk.h"

#include <charconv>

#include "chess/bitboard.h"
#include "chess/move_list.h"
#include "chess/move_picker.h"
#include "chess/position.h"

namespace zelto {

namespace {

// Squares are numbered so that +1 is one rank forward for White and +8 one file over, so a push is
// a shift by 1 and a diagonal step a shift by 8±1. A step off file a or h leaves the 64 bits and
// is lost, and a pawn never stands on the first or last rank, so a diagonal step never wraps to
// another file.
template <int Us>
struct PawnShifts {
  static constexpr int Up = Us == WHITE ? 1 : -1;
  static Bitboard push(Bitboard b) { return Us == WHITE ? b << 1 : b >> 1; }
  static Bitboard left(Bitboard b) { return Us == WHITE ? b >> 7 : b >> 9; }
  static Bitboard right(Bitboard b) { return Us == WHITE ? b << 9 : b << 7; }
};

// Squares the enemy attacks, seen through our king so that it cannot step back along a check.
template <int Us>
Bitboard king_danger(const Position& pos, Square king) {
  constexpr int Them = Us ^ 1;
  // Our king is taken off the board so sliders see past it: with a rook checking along the king's
  // file, the square behind the king on that file is still marked attacked.
  const Bitboard occ = pos.occupied() ^ square_bb(king);
  const Bitboard pawns = pos.pieces(Them, PAWN);
  Bitboard danger = PawnShifts<Them>::left(pawns) | PawnShifts<Them>::right(pawns);
  danger |= KingAttacks[pos.state->kingSquare[Them]];
  for (Bitboard b = pos.pieces(Them, KNIGHT); b;) danger |= KnightAttacks[pop_lsb(b)];
  const Bitboard queens = pos.pieces(Them, QUEEN);
  for (Bitboard b = pos.pieces(Them, BISHOP) | queens; b;) danger |= bishop_attacks(pop_lsb(b), occ);
  for (Bitboard b = pos.pieces(Them, ROOK) | queens; b;) danger |= rook_attacks(pop_lsb(b), occ);
  return danger;
}

// Our men that alone stand between our king and an enemy slider.
template <int Us>
Bitboard pinned_to(const Position& pos, Square king) {
  constexpr int Them = Us ^ 1;
  const Bitboard occ = pos.occupied(), queens = pos.pieces(Them, QUEEN);
  Bitboard snipers = (RookPseudoAttacks[king] & (pos.pieces(Them, ROOK) | queens)) |
                     (BishopPseudoAttacks[king] & (pos.pieces(Them, BISHOP) | queens));
  Bitboard pinned = 0;
  while (snipers) {
    const Bitboard between = BetweenMask[pop_lsb(snipers)][king] & occ;
    if (between && !more_than_one(between)) pinned |= between;
  }
  return pinned & pos.byColour[Us];
}

// Pawn moves onto `to` squares: a move to the last rank is four promotions.
inline int pawn_move_count(Bitboard to, Bitboard lastRank) { return popcount(to & ~lastRank) + 4 * popcount(to & lastRank); }

// Adds up the legal moves as popcounts: king moves off the danger map, then, unless in double
// check, knights, sliders and pawns to `target`, with pinned men held to their line, and finally
// en passant and castling.
template <int Us>
int count_legal(const Position& pos) {
  using P = PawnShifts<Us>;
  const StateRecord* st = pos.state;
  const Bitboard occ = pos.occupied(), own = pos.byColour[Us], enemy = pos.byColour[Us ^ 1], empty = ~occ;
  const Square king = st->kingSquare[Us];
  const Bitboard checkers = st->checkers;
  // Two castling bits per colour, shifted down by 2*Us; none while in check.
  const int rights = checkers ? 0 : (st->castlingRights >> (2 * Us)) & 3;
  // A boxed-in king that cannot castle needs no map of the enemy's attacks.
  const Bitboard kingTargets = KingAttacks[king] & ~own;
  const Bitboard danger = (kingTargets || rights) ? king_danger<Us>(pos, king) : 0;

  int count = popcount(kingTargets & ~danger);
  // In double check only the king can move, so the king count is the whole answer.
  if (more_than_one(checkers)) return count;

  // Out of check every square but our own; in check the checker and the squares between.
  const Bitboard target = checkers ? (BetweenMask[lsb(checkers)][king] | checkers) : ~own;
  // In check a pinned man can never help: its line and the checking line meet only at the king.
  const Bitboard pinned = pinned_to<Us>(pos, king);
  const Bitboard movable = checkers ? ~pinned : ~Bitboard{0};

  // A pinned knight can never stay on its line, so it is dropped whether in check or not.
  for (Bitboard b = pos.pieces(Us, KNIGHT) & ~pinned; b;) count += popcount(KnightAttacks[pop_lsb(b)] & target);
  const Bitboard queens = pos.pieces(Us, QUEEN);
  for (Bitboard b = (pos.pieces(Us, BISHOP) | queens) & movable; b;) {
    const Square s = pop_lsb(b);
    Bitboard to = bishop_attacks(s, occ) & target;
    // LineMask spans the whole line through s and the king, so the pinned slider may move toward
    // the king, away from it, or take the pinner.
    if (pinned & square_bb(s)) to &= LineMask[s][king];
    count += popcount(to);
  }
  for (Bitboard b = (pos.pieces(Us, ROOK) | queens) & movable; b;) {
    const Square s = pop_lsb(b);
    Bitboard to = rook_attacks(s, occ) & target;
    if (pinned & square_bb(s)) to &= LineMask[s][king];
    count += popcount(to);
  }

  const Bitboard lastRank = RelativeRankMask[Us][7];
  const Bitboard pawns = pos.pieces(Us, PAWN);
  const Bitboard free = pawns & ~pinned;
  const Bitboard single = P::push(free) & empty;
  count += pawn_move_count(single & target, lastRank);
  // Only pawns that landed on the third rank from their side may push again; for White e2 to e3 to
  // e4 counts when e3 and e4 are both empty and e4 is in `target`.
  count += popcount(P::push(single & RelativeRankMask[Us][2]) & empty & target);
  count += pawn_move_count(P::left(free) & enemy & target, lastRank);
  count += pawn_move_count(P::right(free) & enemy & target, lastRank);
  // Pinned pawns move only out of check, and only along the pin: a push if pinned on their file, a
  // capture if the pinner sits on their capture diagonal.
  if (!checkers) {
    for (Bitboard b = pawns & pinned; b;) {
      const Square s = pop_lsb(b);
      const Bitboard line = LineMask[s][king];
      const Bitboard ahead = P::push(square_bb(s)) & empty & line;
      count += pawn_move_count(ahead, lastRank);
      count += popcount(P::push(ahead & RelativeRankMask[Us][2]) & empty);
      count += pawn_move_count(PawnAttacks[Us][s] & enemy & line, lastRank);
    }
  }

  // En passant can uncover the king along the rank: each capture is tested whole.
  if (st->epSquare != SQ_NONE && (!checkers || st->epSquare == lsb(checkers))) {
    // epSquare here is the square of the pawn that may be taken, which is why it is compared with
    // the checker; the capturing pawn lands one step beyond it.
    const Square to = st->epSquare + P::Up;
    // Our pawns that attack the landing square are those an enemy pawn standing there would
    // attack; isLegal adds 0 or 1 for each.
    for (Bitboard b = PawnAttacks[Us ^ 1][to] & pawns; b;)
      count += pos.isLegal(make_move(pop_lsb(b), to, MOVE_CAPTURE | MOVE_EN_PASSANT));
  }

  if (rights) {
    // Bit 1: the squares up to the rook three files over must be empty and the two the king
    // crosses unattacked; the king's own square is safe since rights is 0 in check.
    if ((rights & 1) && !(BetweenMask[king][king + 24] & occ) &&
        !(danger & (square_bb(king + 8) | square_bb(king + 16))))
      ++count;
    // Bit 2: the squares up to the rook four files over must be empty, but only the two the king
    // crosses must be unattacked.
    if ((rights & 2) && !(BetweenMask[king][king - 32] & occ) &&
        !(danger & (square_bb(king - 8) | square_bb(king - 16))))
      ++count;
  }
  return count;
}

}  // namespace

int count_legal_moves(const Position& pos) {
  return pos.sideToMove == WHITE ? count_legal<WHITE>(pos) : count_legal<BLACK>(pos);
}

int count_generated_moves(Position& pos) {
  // The check information is refreshed before the picker is built and before inCheck chooses the
  // stages.
  pos.updateCheckInfo();
  MovePicker picker(pos, LIST_NORMAL, DEFAULT_TT_MOVE, DEFAULT_KILLERS, empty_history(), 0);
  if (pos.inCheck()) {
    picker.stageEvasions();
  } else {
    picker.stageCaptures(pos.byColour[pos.sideToMove ^ 1]);
    picker.addCastling();
    picker.stageQuiets(~pos.occupied());
  }
  int count = 0;
  // Every move the stages put between bufferStart and end is tested; isLegal adds 0 or 1.
  for (const Move* m = picker.bufferStart(); m < picker.end; ++m) count += pos.isLegal(*m);
  return count;
}

namespace {

// The leaf kind is a template argument, so the choice at depth 1 is fixed once per perft call and
// not tested afresh at every node.
template <LeafCount Leaves>
std::uint64_t walk(Position& pos, int depth) {
  if (Leaves == LeafCount::TargetSets && depth == 1) return static_cast<std::uint64_t>(count_legal_moves(pos));
  if (Leaves == LeafCount::Generated && depth == 1) return static_cast<std::uint64_t>(count_generated_moves(pos));
  Move moves[MAX_MOVES];
  Move* const last = legal_moves(pos, empty_history(), DEFAULT_KILLERS, moves, moves + MAX_MOVES);
  // With LegalList the last ply is the list's length, and its moves are never played.
  if (depth == 1) return static_cast<std::uint64_t>(last - moves);
  std::uint64_t leaves = 0;
  for (const Move* m = moves; m < last; ++m) {
    // givesCheck is asked before doMove, which takes its answer.
    pos.doMove(*m, pos.givesCheck(*m));
    leaves += walk<Leaves>(pos, depth - 1);
    pos.undoMove();
  }
  return leaves;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // Trailing CR and LF are trimmed too, so lines with Windows endings parse.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

std::uint64_t perft(Position& pos, int depth, LeafCount leaves) {
  // Depth 0 or less counts the root alone; walk is therefore never entered below depth 1.
  if (depth <= 0) return 1;
  switch (leaves) {
    case LeafCount::Generated: return walk<LeafCount::Generated>(pos, depth);
    case LeafCount::TargetSets: return walk<LeafCount::TargetSets>(pos, depth);
    default: return walk<LeafCount::LegalList>(pos, depth);
  }
}

bool parse_perft_line(std::string_view line, PerftCase& out) {
  // Reset first so no name or counts of an earlier line carry over.
  out = PerftCase{};
  line = trim(line);
  if (line.empty() || line.front() == '#') return false;
  std::size_t semicolon = line.find(';');
  // The FEN is the text before the first ';'; a line with no ';' has no counts and is rejected at
  // the end.
  out.fen = std::string(trim(line.substr(0, semicolon)));
  while (semicolon != std::string_view::npos) {
    line.remove_prefix(semicolon + 1);
    semicolon = line.find(';');
    const std::string_view field = trim(line.substr(0, semicolon));
    if (field.starts_with("id ")) {
      out.name = std::string(trim(field.substr(3)));
      continue;
    }
    // A depth field reads "D<depth> <count>", as "D1 20", so fewer than four characters cannot
    // hold one.
    if (field.size() < 4 || field[0] != 'D') return false;
    const std::size_t blank = field.find(' ');
    if (blank == std::string_view::npos) return false;
    unsigned depth = 0;
    std::uint64_t count = 0;
    const auto d = std::from_chars(field.data() + 1, field.data() + blank, depth);
    const std::string_view number = trim(field.substr(blank));
    const auto c = std::from_chars(number.data(), number.data() + number.size(), count);
    if (d.ec != std::errc{} || c.ec != std::errc{} || c.ptr != number.data() + number.size()) return false;
    // Depths must run 1, 2, 3 in order: "D1 20 ; D3 8902" fails at D3, where depth 2 is expected.
    if (depth != out.counts.size() + 1) return false;
    out.counts.push_back(count);
  }
  // "FEN ; D1 20 ; D2 400 ; id start" gives counts {20, 400} and name "start".
  return !out.fen.empty() && !out.counts.empty();
}

}  // namespace zelto
