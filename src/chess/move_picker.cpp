/*
 * Hands out moves one at a time, in stages. The constructor picks a stage list of (generator,
 * filter) pairs. nextStage fills the buffer after the deferred area, often putting a key in each
 * move's top byte and sorting. nextMove then passes each move through filterMove, which can skip
 * it, defer it or mark it as not losing material. Some filters push moves onto a tried stack that
 * grows down from the buffer's top, so later stages drop repeats. Deferred moves wait at the
 * buffer's start until stage 10 replays them. The colour-templated free functions do the
 * generating.
 */
#include "chess/move_picker.h"

#include <array>
#include <bit>
#include <cassert>

namespace zelto {

namespace {

// Each pair is {generator stage, filter stage} for nextStage and filterMove, and {0, 0} ends a
// list. The shallow list has no deferred stage. The capture list has no hash-move stage, so its
// filter 13 compares against the MOVE_NONE sentinel.
constexpr StagePair NORMAL_STAGES[] = {{3, 11}, {4, 15}, {5, 12}, {8, 14}, {10, 19}, {0, 0}};
constexpr StagePair SHALLOW_STAGES[] = {{3, 11}, {4, 13}, {6, 16}, {7, 17}, {0, 0}};
constexpr StagePair CAPTURE_STAGES[] = {{4, 13}, {0, 0}};
constexpr StagePair EVASION_STAGES[] = {{1, 11}, {2, 18}, {10, 19}, {0, 0}};

// This is the SplitMix64 step. Starting from a fixed state, the mask table comes out the same on
// every run.
constexpr std::uint64_t splitmix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Any fixed values with 21 to 28 bits serve: a signature only spares scans of the tried stack.
constexpr std::array<std::uint64_t, 64> make_tried_square_masks() {
  std::array<std::uint64_t, 64> masks{};
  std::uint64_t state = 0x7a3c5e1f2b4d6a89ULL;
  for (auto& mask : masks) {
    do mask = splitmix(state);
    while (std::popcount(mask) < 21 || std::popcount(mask) > 28);
  }
  masks[sq::A1] = 0x223514445751a161ULL;
  masks[sq::A2] = 0xa05cfc102b094a5cULL;
  masks[make_square(0, 2)] = 0x516043d622730270ULL;
  masks[sq::H8] = 0x5821120ab02cce63ULL;
  return masks;
}

// A move fills the low 24 bits and the top byte holds a sort key. Sorting the whole word therefore
// orders by key first, with the move bits breaking ties.
constexpr Move BELOW_KEY_MASK = 0x00ffffff;

// Only the key's low eight bits are kept. Read back as a signed 32-bit word, key −2 becomes top
// byte 0xFE and sorts below key 20 (0x14).
Move with_key(Move m, int key) { return (m & BELOW_KEY_MASK) | (static_cast<Move>(key & 0xff) << 24); }

// Largest first by the whole word as a signed integer; first[-1] holds the sentinel.
void insertion_sort(Move* first, Move* last) {
  // Sorts in descending order. The inner loop has no lower bound: it stops at first[-1] only
  // because that word compares at least as large as every moved word.
  for (Move* p = first + 1; p < last; ++p) {
    const Move v = *p;
    Move* q = p;
    for (; static_cast<std::int32_t>(q[-1]) < static_cast<std::int32_t>(v); --q) *q = q[-1];
    *q = v;
  }
}

// ---------------------------------------------------------------------------------------
// Move emitters

constexpr Move PROMOTE_QUEEN = MOVE_PROMOTION | (3u << 16);
constexpr Move PROMOTE_KNIGHT = MOVE_PROMOTION;
constexpr Move PROMOTE_BISHOP = MOVE_PROMOTION | (1u << 16);
constexpr Move PROMOTE_ROOK = MOVE_PROMOTION | (2u << 16);
constexpr Move KING_EVASION = MOVE_GOOD_SEE;  // a king step out of check is never a losing exchange

// The queen comes first. queenOnly drops the three under-promotions, which gen_captures adds back
// for the captures list.
Move* emit_promotions(Move* out, Square from, Square to, Move capture, bool queenOnly) {
  *out++ = make_move(from, to, capture | PROMOTE_QUEEN);
  if (!queenOnly) {
    *out++ = make_move(from, to, capture | PROMOTE_KNIGHT);
    *out++ = make_move(from, to, capture | PROMOTE_BISHOP);
    *out++ = make_move(from, to, capture | PROMOTE_ROOK);
  }
  return out;
}

// targets holds destinations and delta is the shift that produced them, so from = to − delta. A
// white push to e4 (35) with delta 1 comes from e3 (34).
Move* emit_shifted(Move* out, Bitboard targets, int delta, Move flags) {
  while (targets) {
    const Square to = pop_lsb(targets);
    *out++ = make_move(to - delta, to, flags);
  }
  return out;
}

template <int Type>
Bitboard piece_attacks(Square s, Bitboard occ) {
  if constexpr (Type == KNIGHT) return KnightAttacks[s];
  if constexpr (Type == BISHOP) return bishop_attacks(s, occ);
  if constexpr (Type == ROOK) return rook_attacks(s, occ);
  if constexpr (Type == QUEEN) return queen_attacks(s, occ);
  if constexpr (Type == KING) return KingAttacks[s];
}

template <int Type>
Move* emit_piece_moves(Move* out, Bitboard movers, Bitboard occ, Bitboard target, Move flags) {
  while (movers) {
    const Square from = pop_lsb(movers);
    for (Bitboard t = piece_attacks<Type>(from, occ) & target; t;) *out++ = make_move(from, pop_lsb(t), flags);
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// Pawn geometry by colour

template <int Us>
struct Pawns {
  static constexpr int Them = Us ^ 1;
  // Files are eight squares apart and ranks one, so a push is a one-bit shift. A capture toward
  // file a is −7 for white and −9 for black; toward file h it is +9 and +7. Bits shifted past
  // either end leave the board, which drops captures off the a- and h-files.
  static constexpr int Up = Us == WHITE ? 1 : -1;
  static constexpr int LeftCapture = Us == WHITE ? -7 : -9;  // toward file a
  static constexpr int RightCapture = Us == WHITE ? 9 : 7;
  static Bitboard push(Bitboard b) { return Us == WHITE ? b << 1 : b >> 1; }
  static Bitboard left(Bitboard b) { return Us == WHITE ? b >> 7 : b >> 9; }
  static Bitboard right(Bitboard b) { return Us == WHITE ? b << 9 : b << 7; }
  static Bitboard rank(int relativeRank) { return RelativeRankMask[Us][relativeRank]; }
};

// ---------------------------------------------------------------------------------------
// Generator stages by colour

template <int Us>
Move checker_capture(const Position& pos) {
  using P = Pawns<Us>;
  const StateRecord* st = pos.state;
  const Bitboard checkers = st->checkers;
  // Tries the unpinned pawn, knight, bishop, rook and queen in that order, then the king.
  // PawnAttacks[Them][c] lists the squares from which one of our pawns attacks c, so the table is
  // read backwards.
  if (!checkers || more_than_one(checkers)) return MOVE_NONE;
  const Square c = lsb(checkers);
  const Bitboard unpinned = ~st->pinned, occ = pos.occupied();

  if (Bitboard b = PawnAttacks[P::Them][c] & pos.pieces(Us, PAWN) & unpinned)
    return relative_rank(Us, c) == 7 ? make_move(lsb(b), c, MOVE_CAPTURE | PROMOTE_QUEEN)
                                     : make_move(lsb(b), c, MOVE_CAPTURE);
  if (Bitboard b = KnightAttacks[c] & pos.pieces(Us, KNIGHT) & unpinned) return make_move(lsb(b), c, MOVE_CAPTURE);
  const Bitboard queens = pos.pieces(Us, QUEEN);
  // The empty-board queen rays from c must meet one of our sliders before the occupancy attacks
  // are worth building.
  if (QueenPseudoAttacks[c] & (pos.pieces(Us, BISHOP) | pos.pieces(Us, ROOK) | queens)) {
    const Bitboard diagonal = bishop_attacks(c, occ), straight = rook_attacks(c, occ);
    if (Bitboard b = diagonal & pos.pieces(Us, BISHOP) & unpinned) return make_move(lsb(b), c, MOVE_CAPTURE);
    if (Bitboard b = straight & pos.pieces(Us, ROOK) & unpinned) return make_move(lsb(b), c, MOVE_CAPTURE);
    if (Bitboard b = (diagonal | straight) & queens & unpinned) return make_move(lsb(b), c, MOVE_CAPTURE);
  }
  const Square king = st->kingSquare[Us];
  if (KingAttacks[king] & checkers) return make_move(king, c, MOVE_CAPTURE | KING_EVASION);
  return MOVE_NONE;
}

// Pawn moves that end a single check: captures of the checker and steps into the line.
template <int Us>
Move* pawn_blocks(const Position& pos, Move* out, Bitboard target) {
  using P = Pawns<Us>;
  const StateRecord* st = pos.state;
  // Pinned pawns are left out, since a pinned man can never end a check. target is the checker
  // plus the squares between it and the king.
  const Bitboard pawns = pos.pieces(Us, PAWN) & ~st->pinned;
  const Bitboard rank7 = pawns & P::rank(6), others = pawns ^ rank7;
  const Bitboard enemy = pos.byColour[P::Them], empty = ~pos.occupied();

  for (Bitboard b = rank7; b;) {
    const Square from = pop_lsb(b);
    for (Bitboard caps = PawnAttacks[Us][from] & enemy & target; caps;)
      out = emit_promotions(out, from, pop_lsb(caps), MOVE_CAPTURE, false);
    if (square_bb(from + P::Up) & target & empty) out = emit_promotions(out, from, from + P::Up, 0, false);
  }
  // En passant counts only when the pawn it removes lies in target; the capturing pawn lands one
  // step beyond that pawn.
  if (st->epSquare != SQ_NONE && (square_bb(st->epSquare) & target)) {
    const Square to = st->epSquare + P::Up;
    for (Bitboard b = PawnAttacks[P::Them][to] & others; b;)
      *out++ = make_move(pop_lsb(b), to, MOVE_CAPTURE | MOVE_EN_PASSANT);
  }
  out = emit_shifted(out, P::left(others) & enemy & target, P::LeftCapture, MOVE_CAPTURE);
  out = emit_shifted(out, P::right(others) & enemy & target, P::RightCapture, MOVE_CAPTURE);
  const Bitboard single = P::push(others) & empty;
  out = emit_shifted(out, single & target, P::Up, 0);
  // A double step goes through a single push that reached relative rank 2, and only the final
  // square must be in target: e2 to e4 needs an empty e3.
  out = emit_shifted(out, P::push(single & P::rank(2)) & empty & target, 2 * P::Up, 0);
  return out;
}

template <int Us>
Move* evasions(const Position& pos, Move* out) {
  const StateRecord* st = pos.state;
  const Bitboard checkers = st->checkers, occ = pos.occupied();
  const Square king = st->kingSquare[Us];

  // The king may step to squares not holding own men. Removed from these are the squares a knight
  // checker covers and every square on a checking slider's line through the king, except the
  // slider's own square, which stays as a capture.
  Bitboard targets = KingAttacks[king] & ~pos.byColour[Us];
  if (Bitboard knights = checkers & pos.byType[KNIGHT]) targets &= ~KnightAttacks[lsb(knights)];
  for (Bitboard sliders = checkers & ~pos.byType[PAWN] & ~pos.byType[KNIGHT]; sliders;) {
    const Square s = pop_lsb(sliders);
    targets &= ~(LineMask[s][king] & ~square_bb(s));
    // An adjacent checking queen also covers other neighbours of the king along its rays, so all
    // of its attacks are removed.
    if (type_of(pos.board[s]) == QUEEN && (KingAttacks[king] & square_bb(s))) targets &= ~queen_attacks(s, occ);
  }
  const Bitboard enemy = pos.byColour[Us ^ 1];
  out = emit_piece_moves<KING>(out, square_bb(king), occ, targets & enemy, MOVE_CAPTURE | KING_EVASION);
  out = emit_piece_moves<KING>(out, square_bb(king), occ, targets & ~enemy, KING_EVASION);
  return out;
}

template <int Us>
Move* blocks(const Position& pos, Move* out, Bitboard target) {
  // Pinned men are left out because a pinned man can never legally end a check. Moves are emitted
  // without a capture flag; addBlocks sets it afterwards.
  const Bitboard unpinned = ~pos.state->pinned, occ = pos.occupied();
  out = pawn_blocks<Us>(pos, out, target);
  out = emit_piece_moves<KNIGHT>(out, pos.pieces(Us, KNIGHT) & unpinned, occ, target, 0);
  out = emit_piece_moves<BISHOP>(out, pos.pieces(Us, BISHOP) & unpinned, occ, target, 0);
  out = emit_piece_moves<ROOK>(out, pos.pieces(Us, ROOK) & unpinned, occ, target, 0);
  out = emit_piece_moves<QUEEN>(out, pos.pieces(Us, QUEEN) & unpinned, occ, target, 0);
  return out;
}

template <int Us>
Move* pawn_captures(const Position& pos, Move* out, Bitboard target, bool queenOnly) {
  using P = Pawns<Us>;
  const StateRecord* st = pos.state;
  const Bitboard pawns = pos.pieces(Us, PAWN);
  const Bitboard rank7 = pawns & P::rank(6), others = pawns ^ rank7;
  const Bitboard empty = ~pos.occupied();

  for (Bitboard b = rank7; b;) {
    const Square from = pop_lsb(b);
    for (Bitboard caps = PawnAttacks[Us][from] & target; caps;)
      out = emit_promotions(out, from, pop_lsb(caps), MOVE_CAPTURE, queenOnly);
    if (square_bb(from + P::Up) & empty) out = emit_promotions(out, from, from + P::Up, 0, queenOnly);
  }
  // Unlike the block case, en passant is emitted here whenever an en passant square exists,
  // whatever target holds.
  if (st->epSquare != SQ_NONE) {
    const Square to = st->epSquare + P::Up;
    for (Bitboard b = PawnAttacks[P::Them][to] & others; b;)
      *out++ = make_move(pop_lsb(b), to, MOVE_CAPTURE | MOVE_EN_PASSANT);
  }
  out = emit_shifted(out, P::left(others) & target, P::LeftCapture, MOVE_CAPTURE);
  out = emit_shifted(out, P::right(others) & target, P::RightCapture, MOVE_CAPTURE);
  return out;
}

template <int Us>
Move* captures(const Position& pos, Move* out, Bitboard target, bool queenOnly) {
  const Bitboard occ = pos.occupied();
  out = pawn_captures<Us>(pos, out, target, queenOnly);
  // Only knights are filtered by pins here: a pinned knight never has a legal move, while a pinned
  // slider may still move along its pin.
  out = emit_piece_moves<KNIGHT>(out, pos.pieces(Us, KNIGHT) & ~pos.state->pinned, occ, target, MOVE_CAPTURE);
  out = emit_piece_moves<BISHOP>(out, pos.pieces(Us, BISHOP), occ, target, MOVE_CAPTURE);
  out = emit_piece_moves<ROOK>(out, pos.pieces(Us, ROOK), occ, target, MOVE_CAPTURE);
  out = emit_piece_moves<QUEEN>(out, pos.pieces(Us, QUEEN), occ, target, MOVE_CAPTURE);
  out = emit_piece_moves<KING>(out, pos.pieces(Us, KING), occ, target, MOVE_CAPTURE);
  return out;
}

template <int Us>
Move* quiets(const Position& pos, Move* out, Bitboard target) {
  using P = Pawns<Us>;
  const Bitboard occ = pos.occupied(), empty = ~occ;
  // Pawns on relative rank 6 are left out because their pushes promote, and those come with the
  // captures.
  const Bitboard pawns = pos.pieces(Us, PAWN) & ~P::rank(6);
  const Bitboard single = P::push(pawns) & empty;
  out = emit_shifted(out, single & target, P::Up, 0);
  out = emit_shifted(out, P::push(single & P::rank(2)) & empty & target, 2 * P::Up, 0);
  out = emit_piece_moves<KNIGHT>(out, pos.pieces(Us, KNIGHT) & ~pos.state->pinned, occ, target, 0);
  out = emit_piece_moves<BISHOP>(out, pos.pieces(Us, BISHOP), occ, target, 0);
  out = emit_piece_moves<ROOK>(out, pos.pieces(Us, ROOK), occ, target, 0);
  out = emit_piece_moves<QUEEN>(out, pos.pieces(Us, QUEEN), occ, target, 0);
  out = emit_piece_moves<KING>(out, pos.pieces(Us, KING), occ, target, 0);
  return out;
}

template <int Us>
Move* quiet_checks(const Position& pos, Move* out) {
  using P = Pawns<Us>;
  const StateRecord* st = pos.state;
  const Bitboard occ = pos.occupied(), empty = ~occ, unpinned = ~st->pinned;
  const Bitboard* checkSquares = st->checkSquares;
  const Square ownKing = st->kingSquare[Us], enemyKing = st->kingSquare[P::Them];
  const Bitboard discovered = st->discoveredCheckers & pos.byColour[Us];
  const Bitboard knights = pos.pieces(Us, KNIGHT) & unpinned;
  const Bitboard bishops = pos.pieces(Us, BISHOP), rooks = pos.pieces(Us, ROOK);

  // Men in front of an own slider check by stepping off the line, wherever they go.
  if (discovered) {
    // Squares in checkSquares are skipped here because the direct-check calls below emit those
    // moves.
    out = emit_piece_moves<KNIGHT>(out, knights & discovered, occ, empty & ~checkSquares[KNIGHT], 0);
    out = emit_piece_moves<BISHOP>(out, bishops & discovered, occ, empty & ~checkSquares[BISHOP], 0);
    out = emit_piece_moves<ROOK>(out, rooks & discovered, occ, empty & ~checkSquares[ROOK], 0);
    if (discovered & square_bb(ownKing))
      out = emit_piece_moves<KING>(out, square_bb(ownKing), occ, empty & ~BetweenMask[ownKing][enemyKing], 0);
  }
  out = emit_piece_moves<QUEEN>(out, pos.pieces(Us, QUEEN), occ, empty & checkSquares[QUEEN], 0);
  out = emit_piece_moves<KNIGHT>(out, knights, occ, empty & checkSquares[KNIGHT], 0);
  out = emit_piece_moves<ROOK>(out, rooks, occ, empty & checkSquares[ROOK], 0);
  out = emit_piece_moves<BISHOP>(out, bishops, occ, empty & checkSquares[BISHOP], 0);

  const Piece ownPawn = make_piece(Us, PAWN);
  // Each empty square of checkSquares[PAWN] is reached by a single push, or by a double push onto
  // relative rank 3 over an empty square.
  for (Bitboard b = checkSquares[PAWN] & empty; b;) {
    const Square s = pop_lsb(b);
    if (pos.board[s - P::Up] == ownPawn)
      *out++ = make_move(s - P::Up, s);
    else if (relative_rank(Us, s) == 3 && pos.board[s - P::Up] == NO_PIECE && pos.board[s - 2 * P::Up] == ownPawn)
      *out++ = make_move(s - 2 * P::Up, s);
  }
  const Bitboard pawns = pos.pieces(Us, PAWN) & discovered & ~FileMask[file_of(enemyKing)] & ~P::rank(6);
  for (Bitboard b = pawns; b;) {
    const Square from = pop_lsb(b);
    if (!(empty & square_bb(from + P::Up))) continue;
    *out++ = make_move(from, from + P::Up);
    if (relative_rank(Us, from) == 1 && (empty & square_bb(from + 2 * P::Up)))
      *out++ = make_move(from, from + 2 * P::Up);
  }
  return out;
}

}  // namespace

const std::array<std::uint64_t, 64> TRIED_SQUARE_MASK = make_tried_square_masks();

const StagePair* const STAGE_LISTS[5] = {nullptr, NORMAL_STAGES, SHALLOW_STAGES, CAPTURE_STAGES, EVASION_STAGES};

// clang-format off
const std::int8_t CAPTURE_ORDER[8][8] = {
    {  0,   0,   0,   0,  0,  0,  0, 0},
    {-50, -64, -20, -16, 20, 80, 98, 0},  // pawn
    {  0, -68, -28, -24, 16, 76, 96, 0},  // knight
    { -2, -72, -32, -28, 12, 72, 92, 0},  // bishop
    { -2, -76, -36, -32,  4, 68, 88, 0},  // rook
    { 14, -80, -40, -36,  0, 60, 84, 0},  // queen
    {  0, -60, -24, -20,  8, 64,  0, 0},  // king
    {  0,   0,   0,   0,  0,  0,  0, 0},
};
// clang-format on

const Move DEFAULT_KILLERS[3] = {DEFAULT_TT_MOVE, DEFAULT_TT_MOVE, MOVE_NONE};

MovePicker::MovePicker(const Position& position, int list, Move tt, const Move* killerRecord,
                       const HistoryTables& tables, int historyIndex, Bitboard bonus, bool withoutCaptures)
    : bonusSquares(bonus),
      pos(position),
      mainHistory(*tables.mainHistory[historyIndex]),
      history(tables),
      ttMove(tt),
      killers(killerRecord),
      noCaptures(withoutCaptures),
      listIndex(list),
      stagePtr(STAGE_LISTS[list]) {
  cur = end = deferredEnd = moves;
  // Generated moves grow up from moves[0], and the tried stack grows down from
  // moves[BUFFER_MOVES]. That slot holds MOVE_NONE, so *triedTop can be compared before anything
  // has been tried.
  moves[BUFFER_MOVES] = MOVE_NONE;
  triedTop = &moves[BUFFER_MOVES];
}

// Drains the current range through filterMove, then steps to the next stage pair. A filter may
// rewrite the move before it is returned.
Move MovePicker::nextMove() {
  for (;;) {
    while (cur < end) {
      Move m = *cur++;
      if (filterMove(m)) return m;
    }
    const StagePair next = *stagePtr;
    if (next.generator == 0) return MOVE_NONE;
    ++stagePtr;
    genStage = next.generator;
    filterStage = next.filter;
    nextStage();
  }
}

void MovePicker::nextStage() {
  // Everything before deferredEnd has been examined: a new stage reuses that room.
  cur = end = deferredEnd;
  switch (genStage) {
    case 1:  // the hash move, or a cheap capture of a lone checker
      // With no hash move, a capture of a lone checker takes its place and is offered only when it
      // is a good capture. Once filter 11 hands it out, it is the top of the tried stack, which
      // filter 18 skips in stage 2.
      if (ttMove == MOVE_NONE) {
        ttMove = stageCheckerCapture();
        if (ttMove != MOVE_NONE && is_good_capture(pos, ttMove)) *end++ = ttMove;
      } else {
        *end++ = ttMove;
      }
      break;
    case 2:  // every evasion, ordered by exchange and history
      startSortedStage();
      stageEvasions();
      scoreEvasions();
      break;
    case 3:  // the hash move before anything is generated
      if (ttMove != MOVE_NONE) *end++ = ttMove;
      break;
    case 4:  // captures and promotions, the most valuable victim first
      startSortedStage();
      if (!noCaptures) {
        stageCaptures(pos.byColour[pos.sideToMove ^ 1]);
        if (end - cur >= 2) scoreCaptures();
      }
      break;
    case 5: {  // killers, counter-moves and the follow-up: quiet moves that refuted siblings
      const StateRecord* st = pos.state;
      // st[-1] and st[-2] hold the two previous moves, so this stage needs two earlier records. A
      // previous move with from equal to to has no counter-move entry, and then only the second
      // killer follows.
      const Move previous = st[-1].move;
      *end++ = killers[0];
      if (move_from(previous) == move_to(previous)) {
        *end++ = killers[1];
      } else {
        const auto& counters = (*history.counterMoves)[history_key(st[-1].moved, move_to(previous) & 63)];
        // A counter-move is added only when it differs from both killers. The order is killer 0,
        // counter 0, killer 1, counter 1, then the follow-up to the move two plies back. Remaining
        // repeats and unplayable entries are caught by filter 12.
        const bool firstNew = !same_move(counters[0], killers[0]) && !same_move(counters[0], killers[1]);
        const bool secondNew = !same_move(counters[1], killers[0]) && !same_move(counters[1], killers[1]);
        if (firstNew) *end++ = counters[0];
        *end++ = killers[1];
        if (secondNew) *end++ = counters[1];
      }
      const Move earlier = st[-2].move;
      if (move_from(earlier) != move_to(earlier))
        *end++ = (*history.followupMoves)[history_key(st[-2].moved, move_to(earlier) & 63)];
      break;
    }
    case 6:  // quiet checks, by history; their key only says "a check"
      startSortedStage();
      stageQuietChecks();
      if (end - cur > 1) scoreQuiets();
      // The moves are sorted by history first, then every key is set to 20, so the order stays but
      // the key no longer carries history.
      for (Move* p = cur; p < end; ++p) *p = with_key(*p, 20);
      break;
    case 7:  // the few quiet moves worth a shallow look, in generation order
      stageShallowQuiets();
      for (Move* p = cur; p < end; ++p) *p = with_key(*p, 20);
      break;
    case 8:  // all other quiet moves, by history
      startSortedStage();
      addCastling();
      stageQuiets(~pos.occupied());
      scoreQuiets();
      // Built here so that keepsItsMan in filter 14 can read the enemy attack maps while this
      // stage's moves are handed out.
      findEnemyAttacks();
      break;
    case 10:  // what the filters deferred, in the order deferred
      cur = moves;
      end = deferredEnd;
      break;
    default:
      break;
  }
  assert(end <= triedTop);
}

bool MovePicker::tried(Move m) const {
  // Each tried move ORs the AND of its two square masks into triedSignature. A signature bit
  // missing from that union proves the move was never tried; otherwise the stack is scanned, as in
  // a Bloom filter.
  const std::uint64_t signature = TRIED_SQUARE_MASK[move_from(m)] & TRIED_SQUARE_MASK[move_to(m) & 63];
  if (signature & ~triedSignature) return false;
  for (const Move* p = triedTop; p < moves + BUFFER_MOVES; ++p)
    if (same_move(*p, m)) return true;
  return false;
}

void MovePicker::pushTried(Move m) {
  assert(triedTop > end);
  *--triedTop = m;
  triedSignature |= TRIED_SQUARE_MASK[move_from(m)] & TRIED_SQUARE_MASK[move_to(m) & 63];
}

bool MovePicker::filterMove(Move& m) {
  switch (filterStage) {
    case 11:
      // Accepts and records the move: the hash move or stage 1's checker capture becomes the top
      // of the tried stack.
      pushTried(m);
      return true;
    case 12:  // stored moves: playable here, not yet tried, and a losing one waits
      // Stored killers and counters may not be playable here, hence isPseudoLegal. They are pushed
      // before any deferral, so a repeat later in this stage and the same move in the quiet stage
      // are both dropped by tried.
      if (tried(m) || !pos.isPseudoLegal(m)) return false;
      pushTried(m);
      if (pos.seeNonNegative(m)) break;
      defer(m);
      return false;
    case 13:
      // The top of the tried stack is the hash move pushed in stage 3, or the MOVE_NONE sentinel
      // when no move was pushed, as always in the capture list.
      return !same_move(m, *triedTop);
    case 14:  // a quiet move that loses the man waits until the end
      if (tried(m)) return false;
      if (keepsItsMan(m) || pos.seeNonNegative(m)) break;
      defer(m);
      return false;
    case 15:  // a capture that loses material waits until the quiet moves
      if (same_move(m, *triedTop)) return false;
      if (is_good_capture(pos, m)) break;
      defer(m);
      return false;
    case 16:  // a losing check is not worth a shallow look unless it uncovers a slider
      if (tried(m)) return false;
      // A discovered check is handed out without the good-exchange mark. A losing direct check is
      // dropped rather than deferred, since the shallow list has no deferred stage.
      if (pos.state->discoveredCheckers & square_bb(move_from(m))) return true;
      if (pos.seeNonNegative(m)) break;
      return false;
    case 17:  // a move the quiet checks handed out is not searched a second time
      // Stage 6's moves are not pushed as tried, so repeatsQuietCheck works out again whether that
      // stage already gave this move.
      return !tried(m) && !repeatsQuietCheck(m);
    case 18:  // evasions that lose material come after the sound ones
      if (same_move(m, *triedTop)) return false;
      // King steps carry MOVE_GOOD_SEE from generation, and scoreEvasions sets it when the
      // exchange is not negative.
      if (m & (MOVE_EN_PASSANT | MOVE_GOOD_SEE)) return true;
      defer(m);
      return false;
    default:
      return true;
  }
  m |= MOVE_GOOD_SEE;
  return true;
}

// The shallow quiets can meet a move that the quiet-check stage already handed out.
bool MovePicker::repeatsQuietCheck(Move m) const {
  // Mirrors quiet_checks followed by filter 16 for the men stageShallowQuiets moves: pawns,
  // knights and the king. Castling and flagged moves are never produced by quiet_checks.
  if (m & (MOVE_CASTLING | MOVE_CAPTURE | MOVE_PROMOTION | MOVE_EN_PASSANT)) return false;
  const StateRecord* st = pos.state;
  const int us = pos.sideToMove;
  const Square from = move_from(m), to = move_to(m), enemyKing = st->kingSquare[us ^ 1];
  const bool discovers = (st->discoveredCheckers & pos.byColour[us] & square_bb(from)) != 0;
  switch (type_of(pos.board[from])) {
    case PAWN:
      return discovers && file_of(from) != file_of(enemyKing) && relative_rank(us, from) != 6;
    case KNIGHT:
      if (st->pinned & square_bb(from)) return false;
      if (discovers) return true;
      // quiet_checks skips pinned knights. A discovering knight passes filter 16 outright, while a
      // direct checker passes only when the exchange is not losing.
      return (st->checkSquares[KNIGHT] & square_bb(to)) && pos.seeNonNegative(m);
    case KING:
      return discovers && !(BetweenMask[from][enemyKing] & square_bb(to));
    default:
      return false;
  }
}

void MovePicker::findEnemyAttacks() {
  const int them = pos.sideToMove ^ 1;
  const Bitboard occ = pos.occupied(), queens = pos.pieces(them, QUEEN), pawns = pos.pieces(them, PAWN);
  Bitboard sliders = 0;
  // Slider attacks are kept apart because keepsItsMan also asks whether the mover's own square
  // lies on one of them.
  for (Bitboard b = pos.pieces(them, BISHOP) | queens; b;) sliders |= bishop_attacks(pop_lsb(b), occ);
  for (Bitboard b = pos.pieces(them, ROOK) | queens; b;) sliders |= rook_attacks(pop_lsb(b), occ);
  Bitboard steps = KingAttacks[pos.state->kingSquare[them]];
  for (Bitboard b = pos.pieces(them, KNIGHT); b;) steps |= KnightAttacks[pop_lsb(b)];
  steps |= them == WHITE ? Pawns<WHITE>::left(pawns) | Pawns<WHITE>::right(pawns)
                         : Pawns<BLACK>::left(pawns) | Pawns<BLACK>::right(pawns);
  enemySliderAttacks = sliders;
  enemyAttacks = sliders | steps;
}

// A quiet move onto a square the enemy does not attack keeps its man, unless leaving its
// square opens a slider's line onto the target: no exchange needs counting.
bool MovePicker::keepsItsMan(Move m) const {
  return !(enemyAttacks & square_bb(move_to(m))) && !(enemySliderAttacks & square_bb(move_from(m)));
}

// Two paths of the shallow quiets (two forks, a fork and a push) can reach one move.
void MovePicker::appendUnique(Move m) {
  for (const Move* p = cur; p < end; ++p)
    if (*p == m) return;
  *end++ = m;
}

// ---------------------------------------------------------------------------------------
// Scorers

void MovePicker::scoreCaptures() {
  const StateRecord* st = pos.state;
  const int flip = 7 * pos.sideToMove;
  for (Move* p = cur; p < end; ++p) {
    const Move m = *p;
    const Square to = move_to(m);
    const Bitboard toBB = square_bb(to);
    // The row is the mover's type, or for a promotion its promotion bits plus one; the column is
    // the victim's type. A white pawn taking a queen on d5 gets CAPTURE_ORDER[1][5] = 80, minus 4
    // for the rank, which is 76 before the check and bonus terms.
    const int row = (m & MOVE_PROMOTION) ? static_cast<int>((m >> 16) & 3) + 1 : type_of(pos.board[move_from(m)]);
    int key = CAPTURE_ORDER[row][type_of(pos.board[to])];
    if (st->checkSquares[row] & toBB) key += 10;
    if (bonusSquares & toBB) key += 2;
    if (same_move(m, killers[2])) key += 2;
    // rank_of(to) ^ flip is the destination rank seen from the mover's side, so captures nearer
    // home score higher.
    key -= rank_of(to) ^ flip;
    *p = with_key(m, key);
  }
  insertion_sort(cur, end);
  // The capture list has no hash-move stage, so a capturing hash move is shifted to the front
  // while the rest keep their order.
  if (listIndex == LIST_CAPTURES && (ttMove & MOVE_CAPTURE)) {
    for (Move* p = cur; p < end; ++p)
      if (same_move(*p, ttMove)) {
        const Move found = *p;
        for (; p > cur; --p) *p = p[-1];
        *cur = found;
        break;
      }
  }
}

void MovePicker::scoreQuiets() {
  const StateRecord* st = pos.state;
  const std::int32_t* byPrevious = (*history.contHistory[0])[history_key(st[-1].moved, move_to(st[-1].move) & 63)];
  const std::int32_t* byEarlier = (*history.contHistory[1])[history_key(st[-2].moved, move_to(st[-2].move) & 63)];
  for (Move* p = cur; p < end; ++p) {
    // The key is the sum of the three history entries divided by 16, of which with_key keeps the
    // low byte.
    const int i = history_key(pos.board[move_from(*p)], move_to(*p));
    *p = with_key(*p, (mainHistory[i] + byPrevious[i] + byEarlier[i]) >> 4);
  }
  insertion_sort(cur, end);
}

void MovePicker::scoreEvasions() {
  for (Move* p = cur; p < end; ++p) {
    Move m = *p;
    const Square from = move_from(m), to = move_to(m);
    int exchange;
    if (m & (MOVE_EN_PASSANT | MOVE_GOOD_SEE)) {
      // Moves already marked good and en passant score by the victim's value. The rest take an
      // exact exchange value from the full window and are marked good when it is not negative: r =
      // −300 gives (−250 >> 4) = −16, and r = 0 gives 3.
      exchange = SEE_VALUE[pos.board[to]] >> 5;
    } else {
      const int r = pos.exchangeValue(m, -32000, 31999);
      if (r >= 0) m |= MOVE_GOOD_SEE;
      exchange = (r + 50) >> 4;
    }
    const int byHistory = (m & (MOVE_EN_PASSANT | MOVE_PROMOTION | MOVE_CAPTURE))
                              ? 31
                              : mainHistory[history_key(pos.board[from], to)] >> 5;
    *p = with_key(m, byHistory + exchange);
  }
  insertion_sort(cur, end);
}

// ---------------------------------------------------------------------------------------
// Generator stages: each appends at `end`

Move MovePicker::stageCheckerCapture() {
  return pos.sideToMove == WHITE ? checker_capture<WHITE>(pos) : checker_capture<BLACK>(pos);
}

void MovePicker::stageEvasions() {
  // King steps come first. With a single checker, captures of it and blocks between it and the
  // king follow; a double check leaves only king steps.
  end = pos.sideToMove == WHITE ? evasions<WHITE>(pos, end) : evasions<BLACK>(pos, end);
  const Bitboard checkers = pos.state->checkers;
  if (checkers && !more_than_one(checkers)) {
    const Square checker = lsb(checkers);
    addBlocks(BetweenMask[checker][pos.state->kingSquare[pos.sideToMove]] | checkers);
  }
}

void MovePicker::addBlocks(Bitboard target) {
  Move* const first = end;
  end = pos.sideToMove == WHITE ? blocks<WHITE>(pos, end, target) : blocks<BLACK>(pos, end, target);
  // Piece blocks are emitted without flags, so a destination holding a man, which can only be the
  // checker, gets MOVE_CAPTURE here.
  for (Move* p = first; p < end; ++p)
    if (pos.board[move_to(*p)] != NO_PIECE) *p |= MOVE_CAPTURE;
}

void MovePicker::stageCaptures(Bitboard target) {
  const bool queenOnly = listIndex == LIST_CAPTURES;
  end = pos.sideToMove == WHITE ? captures<WHITE>(pos, end, target, queenOnly)
                                : captures<BLACK>(pos, end, target, queenOnly);
}

void MovePicker::stageQuiets(Bitboard target) {
  end = pos.sideToMove == WHITE ? quiets<WHITE>(pos, end, target) : quiets<BLACK>(pos, end, target);
}

void MovePicker::stageQuietChecks() {
  end = pos.sideToMove == WHITE ? quiet_checks<WHITE>(pos, end) : quiet_checks<BLACK>(pos, end);
}

void MovePicker::addCastling() {
  const int us = pos.sideToMove;
  const int rights = pos.state->castlingRights >> (2 * us);
  if (!(rights & 3)) return;
  const Square king = pos.state->kingSquare[us];
  const Bitboard occ = pos.occupied();
  if ((rights & 1) && !(BetweenMask[king][king + 24] & occ)) *end++ = CASTLING_MOVES[us][0];
  if ((rights & 2) && !(BetweenMask[king][king - 32] & occ)) *end++ = CASTLING_MOVES[us][1];
}

void MovePicker::stageShallowQuiets() {
  const StateRecord* st = pos.state;
  const int us = pos.sideToMove, them = us ^ 1;
  const int up = us == WHITE ? 1 : -1;
  const Bitboard occ = pos.occupied(), empty = ~occ;
  const Bitboard enemy = pos.byColour[them], enemyPawns = pos.pieces(them, PAWN);
  const Bitboard ownPawns = pos.pieces(us, PAWN), ownKnights = pos.pieces(us, KNIGHT);
  const Square ownKing = st->kingSquare[us], enemyKing = st->kingSquare[them];

  addCastling();

  // Safe pushes to the sixth and seventh ranks and into the centre that do not give check.
  const Bitboard blocked = PawnAttacks[them][enemyKing] | occ;
  // blocked adds the squares from PawnAttacks[them][enemyKing], where a pawn of ours would attack
  // the enemy king.
  for (Bitboard b = ownPawns & SHALLOW_PUSH_MASK[us]; b;) {
    const Square from = pop_lsb(b), to = from + up;
    if (blocked & square_bb(to)) continue;
    // A push with a man ahead on its file is kept only when it attacks an enemy man. Two enemy
    // pawns on the squares it would attack, which are also the squares attacking it, rule the push
    // out.
    if ((ForwardFileMask[us][from] & occ) && !(PawnAttacks[us][to] & enemy)) continue;
    if (more_than_one(PawnAttacks[us][to] & enemyPawns)) continue;
    *end++ = make_move(from, to);
  }

  // Knight forks of two heavy pieces.
  const Bitboard heavies = pos.pieces(them, ROOK) | pos.pieces(them, QUEEN);
  if (more_than_one(heavies)) {
    Bitboard forkSquares = 0;
    for (Bitboard b = ownKnights; b;) {
      const Square n = pop_lsb(b);
      // Every square a qualifying knight reaches becomes a candidate. The knight check squares
      // that quiet_checks serves are then removed, and so are occupied squares.
      if (more_than_one(KnightTwoStep[n] & heavies)) forkSquares |= KnightAttacks[n];
    }
    forkSquares &= ~st->checkSquares[KNIGHT] & empty;
    const Bitboard guards = enemyPawns & ~st->pinned;
    for (Bitboard a = forkSquares ? heavies : 0; a;) {
      const Square first = pop_lsb(a);
      for (Bitboard rest = a; rest;) {
        const Square second = pop_lsb(rest);
        for (Bitboard f = forkSquares & KnightAttacks[first] & KnightAttacks[second]; f;) {
          const Square fork = pop_lsb(f);
          // A fork square guarded by an unpinned enemy pawn is skipped. Every own knight reaching
          // the square is added, whichever knight qualified it.
          if (PawnAttacks[us][fork] & guards) continue;
          for (Bitboard n = KnightAttacks[fork] & ownKnights; n;) appendUnique(make_move(pop_lsb(n), fork));
        }
      }
    }
  }

  // The king walks beside a far-advanced passed pawn.
  for (Bitboard b = ownPawns & (RelativeRankMask[us][5] | RelativeRankMask[us][6]); b;) {
    const Square p = pop_lsb(b);
    if (PassedPawnMask[us][p] & enemyPawns) continue;
    const Bitboard escort = KingAttacks[ownKing] & empty & PassedPawnMask[us][p] & ~ForwardFileMask[us][p];
    for (Bitboard t = escort; t;) appendUnique(make_move(ownKing, pop_lsb(t)));
  }

  // A knight covers a square beside the enemy king where the queen could land unopposed.
  const Bitboard queens = pos.pieces(us, QUEEN);
  if (queens && ownKnights) {
    const Bitboard rookLike = pos.pieces(them, ROOK) | pos.pieces(them, QUEEN);
    const Bitboard bishopLike = pos.pieces(them, BISHOP) | pos.pieces(them, QUEEN);
    // Only the first queen's landing squares are tried. A landing square is skipped when any
    // knight, any pawn attacking it, or a rook or bishop of either side or an enemy queen on its
    // lines already sees it. Otherwise each own knight move onto a square attacking it is added.
    for (Bitboard s = queen_attacks(lsb(queens), occ) & KingAttacks[enemyKing]; s;) {
      const Square land = pop_lsb(s);
      const Bitboard straight = rook_attacks(land, occ), diagonal = bishop_attacks(land, occ);
      if ((KnightAttacks[land] & pos.byType[KNIGHT]) || (PawnAttacks[them][land] & ownPawns) ||
          (PawnAttacks[us][land] & enemyPawns) || (straight & (pos.pieces(us, ROOK) | rookLike)) ||
          (diagonal & (pos.pieces(us, BISHOP) | bishopLike)))
        continue;
      for (Bitboard t = KnightAttacks[land] & empty; t;) {
        const Square to = pop_lsb(t);
        for (Bitboard n = KnightAttacks[to] & ownKnights; n;) appendUnique(make_move(pop_lsb(n), to));
      }
    }
  }

  // Pawn forks of two pieces.
  const Bitboard targets = enemy & ~pos.byType[PAWN] & ~pos.byType[KING];
  constexpr Bitboard FORK_AREA = ~FileMask[0] & ~FileMask[7] & (RankMask(2) | RankMask(3) | RankMask(4) | RankMask(5));
  // For white, bit s of targets >> 9 marks a target on s + 9, and bit s of targets << 7 marks one
  // on s − 7: these are the two squares a pawn on s attacks. So e5 (36) forks d6 (29) and f6 (45).
  // FORK_AREA keeps s off the edge files, where a pawn attacks only one square.
  const Bitboard forks = us == WHITE ? (targets >> 9) & (targets << 7) & empty & FORK_AREA
                                     : (targets >> 7) & (targets << 9) & empty & FORK_AREA;
  for (Bitboard f = forks; f;) {
    const Square s = pop_lsb(f);
    if (ownPawns & square_bb(s - up)) appendUnique(make_move(s - up, s));
  }
  for (Bitboard f = forks & RelativeRankMask[us][3]; f;) {
    const Square s = pop_lsb(f);
    if ((empty & square_bb(s - up)) && (ownPawns & square_bb(s - 2 * up))) appendUnique(make_move(s - 2 * up, s));
  }
}

// ---------------------------------------------------------------------------------------

bool is_good_capture(const Position& pos, Move m) {
  const Piece mover = pos.board[move_from(m)];
  // A legal king capture cannot be answered by a recapture, and en passant or an already marked
  // move needs no count. A victim worth at least the mover counts as good at once.
  if (type_of(mover) == KING || (m & (MOVE_EN_PASSANT | MOVE_GOOD_SEE))) return true;
  if (SEE_VALUE[pos.board[move_to(m)]] >= SEE_VALUE[mover]) return true;
  // A window of −1 to 0 only decides whether the exchange is negative.
  if (!(m & MOVE_PROMOTION)) return pos.exchangeValue(m, -1, 0) >= 0;
  // An under-promotion is never the capture to try early.
  return move_promotion_type(m) == QUEEN && pos.seeWithPromotions(m, -1, 0) >= 0;
}

// Lifts the moves of the man on the threat's destination to the front of the moves not yet handed
// out, keeping their order, so [a, X1, b, X2] becomes [X1, X2, a, b]. Nothing happens when that
// square was lifted before, when two squares already were, when the range is empty or when its
// first move already comes from that square. At most six moves are lifted.
void move_to_front(MovePicker& picker, Move threat) {
  const Square s = move_to(threat);
  if (s >= 64 || (picker.movedUpSquares & square_bb(s)) || picker.cur >= picker.end ||
      move_from(*picker.cur) == s || popcount(picker.movedUpSquares) >= 2)
    return;
  picker.movedUpSquares |= square_bb(s);
  Move* front = picker.cur;
  int moved = 0;
  for (Move* p = picker.cur; p < picker.end && moved < 6; ++p) {
    if (move_from(*p) != s) continue;
    const Move m = *p;
    for (Move* q = p; q > front; --q) *q = q[-1];
    *front++ = m;
    ++moved;
  }
}

}  // namespace zelto
