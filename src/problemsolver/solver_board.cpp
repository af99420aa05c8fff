/*
 * Generates pseudo-legal moves onto the top of the shared stack, scores each one for ordering as
 * it is added, and makes and unmakes moves on the single board. Each make saves what its unmake
 * needs in the ply record of the ply where it was made. A node generates from its own first index
 * up to top, may drop illegal moves with SolverKeepLegalMoves, then takes moves in score order
 * with SolverPickMove. It makes and unmakes each by stack index, so an entry must stay unchanged
 * until its unmake. The attack and check tests, the repetition test and the history and killer
 * tables all read this same board, stack and ply records.
 */
#include "problemsolver/solver_board.h"

#include <cstring>
#include <utility>

#include "problemsolver/solver_geometry.h"

namespace kestrin {

SolverBoard solverBoard;
// Zero leaves every capture out of victim-and-attacker ordering; the mask is only consulted at odd
// plies in SolverAddMove.
std::int32_t CaptureOrderMask = 0;

namespace {

SolverBoard& b = solverBoard;

// Indexed by piece type (code & 7), so both colours share one value; the king's large value makes
// any king capture score far below other captures.
constexpr int PIECE_VALUE[8] = {0, 10000, 100, 300, 300, 500, 100, 0};

// Castling rights that survive a move touching the square (king and rook home squares).
constexpr std::int32_t CastleMask(int square) {
  // The result is ANDed into the castling rights, so a move from or to a home square drops the
  // rights tied to it. A king leaving e1 (32) keeps 12, the black rights only, and a capture
  // landing on h8 (63) keeps 7, clearing right 8.
  switch (square) {
    case 0: return 14;
    case 32: return 12;
    case 56: return 13;
    case 7: return 11;
    case 39: return 3;
    case 63: return 7;
    default: return 15;
  }
}

// Built at compile time so that SolverMakeMove needs only two table reads instead of a switch per
// move.
struct CastleMaskTable {
  std::uint8_t mask[64];
  constexpr CastleMaskTable() : mask() {
    for (int s = 0; s < 64; ++s) mask[s] = static_cast<std::uint8_t>(CastleMask(s));
  }
};
constexpr CastleMaskTable CASTLE_MASKS;

// The rook of a castling move (flag 1 a1-d1, 2 h1-f1, 4 a8-d8, 8 h8-f8), and back on unmake.
void MoveCastlingRook(int flag, bool back) {
  // Squares are file * 8 + rank, so a1 is 0, d1 24, f1 40 and h1 56; the black targets d8 and f8
  // are 31 and 47.
  int from = 0, to = 0;
  switch (flag) {
    case 1: from = 0, to = 24; break;
    case 2: from = 56, to = 40; break;
    case 4: from = 7, to = 31; break;
    default: from = 63, to = 47; break;
  }
  // Unmake walks the same pair backwards; the king is put back separately by SolverUnmakeMove.
  if (back) std::swap(from, to);
  b.board[to] = b.board[from];
  b.board[from] = 0;
}

// Flags and score are ignored, so a killer saved at one node still matches the same squares and
// promotion regenerated at another node of that ply.
inline bool SameKiller(const SolverMove& a, const SolverMove& k) {
  return a.from == k.from && a.to == k.to && a.promotion == k.promotion;
}

inline int KingOf(int side) { return side == WHITE ? b.whiteKing : b.blackKing; }

// The first man met walking from `square` along `step`, 0 when the edge comes first.
inline int FirstAlong(int square, const Step& step) {
  // A set edge bit for the step means the next square would leave the board, so the walk stops
  // before it ever reads off the board.
  while (!(EDGE.mask[square] & step.block)) {
    square += step.delta;
    if (b.board[square]) return b.board[square];
  }
  return 0;
}

// One step in each direction, onto an empty square or an enemy man.
void GenerateSteps(int from, const Step (&steps)[8]) {
  for (const Step& s : steps) {
    if (EDGE.mask[from] & s.block) continue;
    const int to = from + s.delta;
    const int target = b.board[to];
    if (!target) SolverAddMove(from, to, 0);
    else if ((target & 8) != b.sideToMove) SolverAddMove(from, to, MOVE_CAPTURE);
  }
}

void GenerateKing(int from) {
  const int side = b.sideToMove;
  GenerateSteps(from, KING_STEPS);
  // Castling passes only through squares the enemy does not attack; b1 and b8 need only be empty.
  if (side == WHITE && from == 32) {
    // The king's start square and the squares it crosses must be unattacked; g1 (48) is tested
    // because the king lands there.
    if ((b.castling & 2) && b.board[56] == ROOK && !b.board[40] && !b.board[48] && !SolverIsAttacked(32, BLACK) &&
        !SolverIsAttacked(40, BLACK) && !SolverIsAttacked(48, BLACK))
      SolverAddMove(32, 48, 2);
    // b1 (8) must be empty for the rook to pass, but the king never crosses it, so its attack
    // status is not tested.
    if ((b.castling & 1) && b.board[0] == ROOK && !b.board[8] && !b.board[16] && !b.board[24] &&
        !SolverIsAttacked(16, BLACK) && !SolverIsAttacked(24, BLACK) && !SolverIsAttacked(32, BLACK))
      SolverAddMove(32, 16, 1);
  } else if (side == BLACK && from == 39) {
    if ((b.castling & 8) && b.board[63] == (ROOK | BLACK) && !b.board[47] && !b.board[55] &&
        !SolverIsAttacked(39, WHITE) && !SolverIsAttacked(47, WHITE) && !SolverIsAttacked(55, WHITE))
      SolverAddMove(39, 55, 8);
    if ((b.castling & 4) && b.board[7] == (ROOK | BLACK) && !b.board[15] && !b.board[23] && !b.board[31] &&
        !SolverIsAttacked(23, WHITE) && !SolverIsAttacked(31, WHITE) && !SolverIsAttacked(39, WHITE))
      SolverAddMove(39, 23, 4);
  }
}

void GeneratePawn(int from) {
  const int side = b.sideToMove;
  const int rank = RankOf(from);
  const int forward = side == WHITE ? 1 : -1;
  const int lastRank = side == WHITE ? 7 : 0;
  const int one = from + forward;
  if (!b.board[one]) {
    const int two = one + forward;
    // The double step is added before the single step and carries MOVE_DOUBLE_STEP, which
    // SolverMakeMove turns into the en-passant file.
    if (rank == (side == WHITE ? 1 : 6) && !b.board[two]) SolverAddMove(from, two, MOVE_DOUBLE_STEP);
    if (RankOf(one) == lastRank) SolverAddPromotions(from, one, 0);
    else SolverAddMove(from, one, 0);
  }
  // Captures toward the a-file, then toward the h-file.
  const Step& left = side == WHITE ? DIAGONAL_STEPS[3] : DIAGONAL_STEPS[0];   // -7 / -9
  const Step& right = side == WHITE ? DIAGONAL_STEPS[2] : DIAGONAL_STEPS[1];  // +9 / +7
  const Step* sides[2] = {&left, &right};
  for (const Step* s : sides) {
    if (EDGE.mask[from] & s->block) continue;
    const int to = from + s->delta;
    const int target = b.board[to];
    if (!target || (target & 8) == side) continue;
    if (RankOf(to) == lastRank) SolverAddPromotions(from, to, MOVE_CAPTURE);
    else SolverAddMove(from, to, MOVE_CAPTURE);
  }
  // A white pawn on rank index 4 (the fifth rank) can take en passant onto rank 5. For example,
  // with epFile 3 and a pawn on e5 (file 4, rank 4), the target is 3 * 8 + 4 + 1 = 29, which is
  // d6.
  if (b.epFile >= 0 && rank == (side == WHITE ? 4 : 3)) {
    const int file = FileOf(from);
    if (file - b.epFile == 1 || b.epFile - file == 1) SolverAddMove(from, b.epFile * 8 + rank + forward, MOVE_EN_PASSANT);
  }
}

void GenerateFrom(int from, int type) {
  switch (type) {
    case KING: GenerateKing(from); break;
    case QUEEN:
      for (const Step& s : DIAGONAL_STEPS) SolverSlide(from, s.delta);
      for (const Step& s : ORTHOGONAL_STEPS) SolverSlide(from, s.delta);
      break;
    case KNIGHT: GenerateSteps(from, KNIGHT_STEPS); break;
    case BISHOP:
      for (const Step& s : DIAGONAL_STEPS) SolverSlide(from, s.delta);
      break;
    case ROOK:
      for (const Step& s : ORTHOGONAL_STEPS) SolverSlide(from, s.delta);
      break;
    case PAWN: GeneratePawn(from); break;
    default: break;
  }
}

}  // namespace

int SolverPieceValue(int code) { return PIECE_VALUE[code & 7]; }

void SolverScoreMove(SolverMove& move) {
  // The king of the side not to move is the one that could be mated. A move landing at Manhattan
  // distance 3 from it loses 24 points.
  const int king = KingOf(b.sideToMove ^ BLACK);
  // Moves toward the enemy king come first: mates happen there.
  move.score -= 8 * KING_GEOMETRY.manhattan[move.to][king];
  const KillerPair& k = b.killers[b.ply];
  if (SameKiller(move, k.first)) move.score += 200;
  else if (SameKiller(move, k.second)) move.score += 100;
}

void SolverAddMove(int from, int to, int flags) {
  if (b.top >= SOLVER_STACK_CAPACITY) return;
  SolverMove& m = b.stack[b.top++];
  m.from = static_cast<std::uint8_t>(from);
  m.to = static_cast<std::uint8_t>(to);
  m.flags = static_cast<std::uint8_t>(flags);
  m.promotion = 0;
  int score = b.history[from][to];
  // At odd plies, a capture whose flags share a bit with CaptureOrderMask is not penalised. If its
  // mover is not the root side, it scores victim minus attacker plus history: a knight taking a
  // rook gets 500 - 300 = 200 on top of history.
  const int mask = (b.ply & 1) ? CaptureOrderMask : 0;
  const bool rootSide = b.sideToMove == b.rootSide;
  // Quiet moves of the root side, and captures the mask leaves out, lose 100 so that the root
  // side's captures come earlier.
  if (!(flags & (MOVE_CAPTURE | MOVE_EN_PASSANT)) || !(flags & mask)) {
    if (rootSide) score -= 100;
  } else if ((flags & MOVE_CAPTURE) && !rootSide) {
    score = PIECE_VALUE[b.board[to] & 7] + score - PIECE_VALUE[b.board[from] & 7];
  } else if ((flags & MOVE_EN_PASSANT) && !rootSide) {
    score += 100;
  }
  m.score = score;
  SolverScoreMove(m);
}

void SolverAddPromotions(int from, int to, int flags) {
  static constexpr int TYPES[4] = {QUEEN, ROOK, BISHOP, KNIGHT};
  for (int type : TYPES) {
    // The capacity is checked for each of the four entries, so a nearly full stack can keep some
    // promotions of a square and drop the rest.
    if (b.top >= SOLVER_STACK_CAPACITY) return;
    SolverMove& m = b.stack[b.top++];
    m.from = static_cast<std::uint8_t>(from);
    m.to = static_cast<std::uint8_t>(to);
    m.flags = static_cast<std::uint8_t>(flags | MOVE_PROMOTION);
    m.promotion = static_cast<std::uint8_t>(type);
    // The victim term is zero for a plain promotion, because the target square is empty.
    m.score = PIECE_VALUE[type] + b.history[from][to] + PIECE_VALUE[b.board[to] & 7] - 100;
    SolverScoreMove(m);
  }
}

void SolverSlide(int from, int direction) {
  const Step& step = StepOf(direction);
  int to = from;
  while (!(EDGE.mask[to] & step.block)) {
    to += direction;
    const int target = b.board[to];
    if (!target) {
      SolverAddMove(from, to, 0);
      continue;
    }
    // A blocker ends the ray whichever colour it is; only an enemy man adds a capture.
    if ((target & 8) != b.sideToMove) SolverAddMove(from, to, MOVE_CAPTURE);
    return;
  }
}

void SolverGenerateMovesFrom(int square) {
  const int piece = b.board[square];
  if (!piece || (piece & 8) != b.sideToMove) return;
  GenerateFrom(square, piece & 7);
}

void SolverGenerateMoves() {
  const int side = b.sideToMove;
  for (int square = 0; square < 64; ++square) {
    const int piece = b.board[square];
    if (piece && (piece & 8) == side) GenerateFrom(square, piece & 7);
  }
}

void SolverMakeMove(int index) {
  const SolverMove& m = b.stack[index];
  // The record is stored at the current ply and ply is raised afterwards, so the matching unmake
  // first lowers ply and then reads this same record.
  SolverPlyRecord& r = b.plies[b.ply];
  const int side = b.sideToMove;
  const int piece = b.board[m.from];
  // In an en-passant capture the target square is empty, so captured is 0. The taken pawn, on the
  // target's file and the mover's rank, is removed separately below.
  const int captured = b.board[m.to];
  r.moveIndex = index;
  r.epFile = b.epFile;
  r.castling = b.castling;
  r.captured = captured;
  b.epFile = -1;
  if (captured) {
    --b.pieceCount[captured];
    --(side == WHITE ? b.blackCount : b.whiteCount);
  }
  b.board[m.to] = static_cast<std::uint8_t>(piece);
  b.board[m.from] = 0;
  if (m.flags & MOVE_EN_PASSANT) {
    b.board[FileOf(m.to) * 8 + RankOf(m.from)] = 0;
    --b.pieceCount[PAWN | (side ^ BLACK)];
    --(side == WHITE ? b.blackCount : b.whiteCount);
  }
  if (m.flags & MOVE_DOUBLE_STEP) b.epFile = FileOf(m.from);
  if (m.flags & MOVE_PROMOTION) {
    b.board[m.to] = static_cast<std::uint8_t>(m.promotion | side);
    --b.pieceCount[PAWN | side];
    ++b.pieceCount[m.promotion | side];
  }
  if ((piece & 7) == KING) {
    (side == WHITE ? b.whiteKing : b.blackKing) = m.to;
    if (m.flags & MOVE_CASTLE_MASK) MoveCastlingRook(m.flags & MOVE_CASTLE_MASK, false);
  }
  // Both squares are masked, so capturing a rook on its home square also removes that rook's
  // castling right.
  b.castling &= CASTLE_MASKS.mask[m.from] & CASTLE_MASKS.mask[m.to];
  ++b.ply;
  b.sideToMove = side ^ BLACK;
}

void SolverUnmakeMove(int index) {
  const SolverMove& m = b.stack[index];
  // The side to move was flipped by the make, so flipping it back gives the mover. Unmake calls
  // must come in exact reverse order of makes and use the same index, because the move is re-read
  // from the stack.
  const int side = b.sideToMove ^ BLACK;  // the side that made the move
  b.sideToMove = side;
  --b.ply;
  const SolverPlyRecord& r = b.plies[b.ply];
  int piece = b.board[m.to];
  // The man on the target square is the promoted piece, so its count moves back to the pawn before
  // the pawn returns to the start square.
  if (m.flags & MOVE_PROMOTION) {
    --b.pieceCount[piece];
    piece = PAWN | side;
    ++b.pieceCount[piece];
  }
  b.board[m.from] = static_cast<std::uint8_t>(piece);
  b.board[m.to] = static_cast<std::uint8_t>(r.captured);
  if (r.captured) {
    ++b.pieceCount[r.captured];
    ++(side == WHITE ? b.blackCount : b.whiteCount);
  }
  if (m.flags & MOVE_EN_PASSANT) {
    b.board[FileOf(m.to) * 8 + RankOf(m.from)] = static_cast<std::uint8_t>(PAWN | (side ^ BLACK));
    ++b.pieceCount[PAWN | (side ^ BLACK)];
    ++(side == WHITE ? b.blackCount : b.whiteCount);
  }
  if ((piece & 7) == KING) {
    (side == WHITE ? b.whiteKing : b.blackKing) = m.from;
    if (m.flags & MOVE_CASTLE_MASK) MoveCastlingRook(m.flags & MOVE_CASTLE_MASK, true);
  }
  b.epFile = r.epFile;
  b.castling = r.castling;
}

void SolverMakePass() {
  SolverPlyRecord& r = b.plies[b.ply];
  // Index 0 marks the pass, which the repetition test and SolverIsInCheck treat as not a move. The
  // en-passant chance lapses while castling rights are kept.
  r.moveIndex = 0;
  r.epFile = b.epFile;
  r.castling = b.castling;
  r.captured = 0;
  b.epFile = -1;
  ++b.ply;
  b.sideToMove ^= BLACK;
}

void SolverUnmakePass() {
  b.sideToMove ^= BLACK;
  --b.ply;
  b.epFile = b.plies[b.ply].epFile;
  b.castling = b.plies[b.ply].castling;
}

bool SolverIsAttacked(int square, int side) {
  const int king = KingOf(side);
  // When the square holds a king, the test is whether the two kings stand next to each other;
  // otherwise it is whether the attacking king is adjacent to the square.
  if ((b.board[square] & 7) == KING) {
    if (KING_GEOMETRY.distance[b.whiteKing][b.blackKing] == 1) return true;
  } else if (KING_GEOMETRY.distance[king][square] == 1) {
    return true;
  }
  const std::int32_t* count = b.pieceCount;
  // Piece counts let the test skip whole piece types the attacker no longer has.
  if (count[KNIGHT | side]) {
    for (const Step& s : KNIGHT_STEPS)
      if (!(EDGE.mask[square] & s.block) && b.board[square + s.delta] == (KNIGHT | side)) return true;
  }
  if (count[BISHOP | side] || count[QUEEN | side]) {
    for (const Step& s : DIAGONAL_STEPS) {
      const int p = FirstAlong(square, s);
      if (p == (BISHOP | side) || p == (QUEEN | side)) return true;
    }
  }
  if (count[ROOK | side] || count[QUEEN | side]) {
    for (const Step& s : ORTHOGONAL_STEPS) {
      const int p = FirstAlong(square, s);
      if (p == (ROOK | side) || p == (QUEEN | side)) return true;
    }
  }
  if (count[PAWN | side]) {
    // A white pawn takes onto the square from one rank below, a black one from one rank above.
    const Step* from = side == WHITE ? PAWN_SOURCES_WHITE : PAWN_SOURCES_BLACK;
    for (int i = 0; i < 2; ++i)
      if (!(EDGE.mask[square] & from[i].block) && b.board[square + from[i].delta] == (PAWN | side)) return true;
  }
  return false;
}

// Decides whether a man of `side` that now stands on `square`, or a line opened through it,
// attacks the king. A king, knight or pawn on the square attacks directly; otherwise the first man
// from the king toward the square must be a slider of that side moving along that line.
bool SolverLineAttack(int kingSquare, int side, int square) {
  const int piece = b.board[square];
  if (piece && (piece & 8) == side) {
    switch (piece & 7) {
      case KING:
        if (KING_GEOMETRY.distance[kingSquare][square] == 1) return true;
        break;
      case KNIGHT:
        if (KnightJump(kingSquare, square)) return true;
        break;
      case PAWN:
        if (PawnTakes(side == WHITE, square, kingSquare)) return true;
        break;
      default: break;
    }
  }
  const int direction = KING_GEOMETRY.direction[kingSquare][square];
  if (!direction) return false;
  const int p = FirstAlong(kingSquare, StepOf(direction));
  if (!p || (p & 8) != side) return false;
  const int type = p & 7;
  if (type == QUEEN) return true;
  // Deltas of ±7 and ±9 are diagonals; ±1 and ±8 run along ranks and files.
  const bool diagonal = direction == 7 || direction == -7 || direction == 9 || direction == -9;
  return type == (diagonal ? BISHOP : ROOK);
}

bool SolverIsInCheck(int kingSquare, int side) {
  // Before the last move the king was safe (the mover could not take it), so only the moved
  // man and a line opened through its from-square can attack it now.
  if (b.ply > 0) {
    const int index = b.plies[b.ply - 1].moveIndex;
    if (index != 0) {
      const SolverMove& m = b.stack[index];
      // Castling moves a rook and en passant empties a third square, so both fall back to the full
      // test. A pass, or ply 0, also uses the full test.
      if (!(m.flags & (MOVE_CASTLE_MASK | MOVE_EN_PASSANT)))
        return SolverLineAttack(kingSquare, side, m.to) || SolverLineAttack(kingSquare, side, m.from);
    }
  }
  return SolverIsAttacked(kingSquare, side);
}

// Whether the king of the side to move is attacked by the other side.
bool SolverSideToMoveInCheck() { return SolverIsInCheck(KingOf(b.sideToMove), b.sideToMove ^ BLACK); }

// Called after a move is made: true means the mover left its own king capturable, so the move was
// illegal.
bool SolverOpponentKingCapturable() { return SolverIsAttacked(KingOf(b.sideToMove ^ BLACK), b.sideToMove); }

bool SolverGivesCheck(const SolverMove& move) {
  // Answers from geometry only, before the move is made (the mover must still stand on its
  // from-square). Blocking men are not examined, so true means only that the move may give check.
  if (move.flags & (MOVE_CASTLE_MASK | MOVE_EN_PASSANT)) return true;
  const int side = b.sideToMove;
  const int king = KingOf(side ^ BLACK);
  const std::int32_t* count = b.pieceCount;
  // A discovered check is possible when the from-square shares a line or diagonal with the enemy
  // king and the mover's side owns a slider of the matching kind.
  const int fromLine = CHECK_GEOMETRY.At(king - move.from);
  if (count[QUEEN | side] ? (fromLine & (GEO_LINE | GEO_DIAGONAL))
                          : ((count[BISHOP | side] && (fromLine & GEO_DIAGONAL)) ||
                             (count[ROOK | side] && (fromLine & GEO_LINE))))
    return true;
  const int toLine = CHECK_GEOMETRY.At(king - move.to);
  switch (b.board[move.from] & 7) {
    case QUEEN: return toLine & (GEO_LINE | GEO_DIAGONAL);
    case KNIGHT: return toLine & GEO_KNIGHT;
    case BISHOP: return toLine & GEO_DIAGONAL;
    case ROOK: return toLine & GEO_LINE;
    case PAWN:
      if (move.flags & MOVE_PROMOTION) return toLine & (GEO_KNIGHT | GEO_LINE | GEO_DIAGONAL);
      return toLine & GEO_PAWN;
    // A king move can only check by discovery, which the from-square test above already covered.
    default: return false;
  }
}

bool SolverIsRepetition() {
  // A repetition needs four real plies that are all plain moves (flags 0) and undo each other,
  // such as Ng1-f3, Ng8-f6, Nf3-g1, Nf6-g8. After them the position equals the one before them. A
  // pass, capture, castling or double step in between rules it out.
  if (b.ply < 4) return false;
  const SolverPlyRecord* r = b.plies + b.ply;
  int index[4];
  for (int k = 0; k < 4; ++k) {
    index[k] = r[-1 - k].moveIndex;
    if (index[k] == 0 || b.stack[index[k]].flags) return false;
  }
  const SolverMove& last = b.stack[index[0]];
  const SolverMove& two = b.stack[index[1]];
  const SolverMove& three = b.stack[index[2]];
  const SolverMove& four = b.stack[index[3]];
  return three.from == last.to && three.to == last.from && four.from == two.to && four.to == two.from;
}

void SolverKeepLegalMoves(int first) {
  int kept = first;
  // Entries are compacted in place while keeping their order. The move is unmade before it is
  // copied, and kept never passes i, so no unvisited entry is overwritten.
  for (int i = first; i < b.top; ++i) {
    SolverMakeMove(i);
    const bool legal = !SolverOpponentKingCapturable();
    SolverUnmakeMove(i);
    if (legal) b.stack[kept++] = b.stack[i];
  }
  b.top = kept;
}

void SolverBumpHistory(const SolverMove& move) {
  std::uint8_t& h = b.history[move.from][move.to];
  // The counters are bytes. When one wraps from 255 to 0, every counter is halved and this one is
  // set to 128, so relative order survives.
  if (++h == 0) {
    for (auto& row : b.history)
      for (std::uint8_t& v : row) v = static_cast<std::uint8_t>(v >> 1);
    h = 128;
  }
  KillerPair& k = b.killers[b.ply];
  // A move that is already the first killer is not pushed again, so the two killers always differ.
  if (!SameKiller(move, k.first)) {
    k.second = k.first;
    k.first = move;
  }
}

// Selection without sorting: it returns the highest-scoring untried entry in [first, end) and
// marks it MOVE_TRIED. Ties go to the earlier entry, and -1 means every entry has been tried.
int SolverPickMove(int first, int end, int depth) {
  int best = -1;
  std::int32_t bestScore = 0;
  for (int i = first; i < end; ++i) {
    std::int32_t score = b.stack[i].score;
    if (score == MOVE_TRIED) continue;
    // Before the attacker's last move, king moves are the defences that most often escape.
    if (depth == 2 && (b.board[b.stack[i].from] & 7) == KING) score += 0x80000;
    if (best < 0 || score > bestScore) best = i, bestScore = score;
  }
  if (best >= 0) b.stack[best].score = MOVE_TRIED;
  return best;
}

void SolverClearBoard() {
  std::memset(b.board, 0, sizeof b.board);
  b.sideToMove = b.rootSide = WHITE;
  b.castling = 0;
  b.epFile = -1;
  b.ply = 0;
  // Entry 0 is kept as the pass, so generation starts at 1.
  b.top = 1;
  std::memset(&b.stack[0], 0, sizeof b.stack[0]);
  SolverRecount();
}

void SolverRecount() {
  std::memset(b.pieceCount, 0, sizeof b.pieceCount);
  b.whiteKing = b.blackKing = 0;
  for (int s = 0; s < 64; ++s) {
    const int p = b.board[s];
    // Counts are indexed by the full piece code, so entry 0 counts empty squares. If a colour has
    // no king, its king square stays 0; if it has several, the last one scanned wins.
    ++b.pieceCount[p];
    if (p == KING) b.whiteKing = s;
    if (p == (KING | BLACK)) b.blackKing = s;
  }
  b.whiteCount = b.blackCount = 0;
  for (int code = 1; code <= 6; ++code) b.whiteCount += b.pieceCount[code];
  for (int code = 9; code <= 14; ++code) b.blackCount += b.pieceCount[code];
}

}  // namespace kestrin
