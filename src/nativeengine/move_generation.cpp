/*
 * Writes pseudo-legal moves, each scored 0, into the move buffer at the record's listEnd, and
 * advances listEnd past them. These functions do not test pins or a king left in check. Captures
 * (including promotion pushes and en passant) and quiets (including castling) are separate passes,
 * which GenerateMoves runs in that order. GenerateEvasions writes only answers to a check, and
 * GenerateQuietChecks writes only quiet moves that give check. Each writing pass first makes sure
 * the buffer can hold the bound for the side's men, and writes nothing otherwise. TestPseudoLegal
 * checks a single move word, such as one from a hash probe, against the position.
 */
#include "nativeengine/move_generation.h"

#include <bit>

#include "nativeengine/attacks.h"
#include "nativeengine/engine_tables.h"

namespace zeltomax {

namespace {

// With squares numbered file * 8 + rank, the a-file is the low byte, a pawn step is ±1 and a file
// step is ±8.
constexpr Bitboard NOT_FILE_A = ~FILE_A;
constexpr Bitboard NOT_FILE_H = ~FileMask(7);

// Home squares of the kings and the squares castling needs (white, black).
constexpr int KING_HOME[2] = {32, 39};
constexpr int LAST_RANK[2] = {7, 0};
constexpr int FORWARD[2] = {1, -1};

struct MoveWriter {
  MoveListEntry* out;
  int depth;  // the record's depth: under-promotions only above 8 half plies

  void AddMove(EngineMove move) {
    out->move = move;
    out->score = 0;
    ++out;
  }
  void Add(int from, int to, EngineMove kind = KIND_NORMAL) { AddMove(MakeEngineMove(from, to, kind)); }
  void AddTargets(int from, Bitboard targets) {
    while (targets) Add(from, PopLowest(targets));
  }
  // The queen comes first. Depth is in half plies (MakeMove subtracts 2 per ply), so
  // under-promotions appear only with more than 4 plies left.
  void AddPromotions(int from, int to) {
    Add(from, to, KIND_PROMOTE_QUEEN);
    if (depth > 8) {
      Add(from, to, KIND_PROMOTE_ROOK);
      Add(from, to, KIND_PROMOTE_BISHOP);
      Add(from, to, KIND_PROMOTE_KNIGHT);
    }
  }
  // Pawn moves onto `targets`, each from target - delta; promotions on the last rank.
  void AddPawnMoves(Bitboard targets, int delta, int lastRank, EngineMove kind = KIND_NORMAL) {
    while (targets) {
      const int to = PopLowest(targets);
      // Callers pass lastRank -1 to rule out promotions, since no rank equals -1.
      if (RankOf(to) == lastRank) AddPromotions(to - delta, to);
      else Add(to - delta, to, kind);
    }
  }
};

// The worst case for the side's man count must fit between listEnd and moveBufferEnd; otherwise
// the callers write nothing.
bool HasRoom(const PlyRecord& record) {
  const int men = std::popcount(record.pieces[record.side & 1]);
  return record.context->moveBufferEnd - record.listEnd >= GeneratedMovesBound(men);
}

int KingSquare(const PlyRecord& record, int colour) {
  return (colour == WHITE ? record.whiteKing : record.blackKing) & 63;
}

// Requires the king and rook on their home squares, the right in the flags, an empty stretch
// between them, and an unattacked crossed square on the f- or d-file. The landing square and
// whether the king is in check are not tested here.
bool CanCastle(const PlyRecord& record, int side, bool kingSide) {
  const int home = KING_HOME[side];
  if (record.board[home] != (KING | side)) return false;
  const std::uint32_t right = kingSide ? (side == WHITE ? FLAG_WHITE_SHORT : FLAG_BLACK_SHORT)
                                       : (side == WHITE ? FLAG_WHITE_LONG : FLAG_BLACK_LONG);
  if (!(record.flags & right)) return false;
  const int rank = RankOf(home);
  const int corner = SquareAt(kingSide ? 7 : 0, rank);
  if (record.board[corner] != (ROOK | side)) return false;
  if (BetweenSquares[home][corner] & record.occupied[LINE_FILE]) return false;
  const int crossed = SquareAt(kingSide ? 5 : 3, rank);
  return !SquareAttacked(record, crossed, side ^ 1);
}

void AddCastling(const PlyRecord& record, MoveWriter& w) {
  const int side = record.side & 1;
  if (CanCastle(record, side, true)) w.AddMove(side == WHITE ? CASTLE_WHITE_SHORT : CASTLE_BLACK_SHORT);
  if (CanCastle(record, side, false)) w.AddMove(side == WHITE ? CASTLE_WHITE_LONG : CASTLE_BLACK_LONG);
}

// En passant onto the square the last double push passed over, lower file first.
void AddEnPassant(const PlyRecord& record, MoveWriter& w) {
  if (!(record.flags & FLAG_EN_PASSANT)) return;
  const int side = record.side & 1;
  const int pushed = MoveTo(record.move);
  // For example, a black pawn pushed to e5 (36) passed e6 (36 ^ 1 = 37); a white pawn on d5 (28)
  // or f5 (44) then captures onto 37.
  if (pushed >= 8 && record.board[pushed - 8] == (PAWN | side)) w.Add(pushed - 8, pushed ^ 1, KIND_EN_PASSANT);
  if (pushed < 56 && record.board[pushed + 8] == (PAWN | side)) w.Add(pushed + 8, pushed ^ 1, KIND_EN_PASSANT);
}

void WriteCaptures(const PlyRecord& record, MoveWriter& w) {
  const int side = record.side & 1;
  const Bitboard* pieces = record.pieces;
  const Bitboard enemy = pieces[side ^ 1];
  const Bitboard pawns = pieces[PAWN | side];
  const int lastRank = LAST_RANK[side];
  if (side == WHITE) {
    // White pawns step to higher ranks. >> 7 moves one file down and one rank up (from = to + 7),
    // and << 9 moves one file up and one rank up (from = to - 9).
    const Bitboard movable = pawns & ~RankMask(7);
    w.AddPawnMoves(((movable & NOT_FILE_A) >> 7) & enemy, -7, lastRank);
    w.AddPawnMoves(((movable & NOT_FILE_H) << 9) & enemy, 9, lastRank);
  } else {
    const Bitboard movable = pawns & ~RankMask(0);
    w.AddPawnMoves(((movable & NOT_FILE_A) >> 9) & enemy, -9, lastRank);
    w.AddPawnMoves(((movable & NOT_FILE_H) << 7) & enemy, 7, lastRank);
  }
  for (Bitboard set = pieces[KNIGHT | side]; set;) {
    const int from = PopLowest(set);
    w.AddTargets(from, KnightTargets[from] & enemy);
  }
  const Bitboard queens = pieces[QUEEN | side];
  for (Bitboard set = pieces[BISHOP | side] | queens; set;) {
    const int from = PopLowest(set);
    w.AddTargets(from, BishopAttacks(record, from) & enemy);
  }
  for (Bitboard set = pieces[ROOK | side] | queens; set;) {
    const int from = PopLowest(set);
    w.AddTargets(from, RookAttacks(record, from) & enemy);
  }
  for (Bitboard set = pieces[KING | side]; set;) {
    const int from = PopLowest(set);
    w.AddTargets(from, KingTargets[from] & enemy);
  }
  const Bitboard empty = ~record.occupied[LINE_FILE];
  // Pushes onto the last rank are produced here, with the captures, as promotions; WriteQuiets
  // leaves that rank out.
  if (side == WHITE) w.AddPawnMoves(((pawns & RankMask(6)) << 1) & empty, 1, lastRank);
  else w.AddPawnMoves(((pawns & RankMask(1)) >> 1) & empty, -1, lastRank);
  AddEnPassant(record, w);
}

void WriteQuiets(const PlyRecord& record, MoveWriter& w) {
  const int side = record.side & 1;
  const Bitboard* pieces = record.pieces;
  const Bitboard empty = ~record.occupied[LINE_FILE];
  const Bitboard pawns = pieces[PAWN | side];
  Bitboard singles, doubles;
  int delta;
  if (side == WHITE) {
    // Single pushes exclude the last rank. Double pushes grow from single pushes onto rank index 2
    // (5 for black), so both squares they cross are known to be empty.
    singles = ((pawns & ~RankMask(7)) << 1) & empty & ~RankMask(7);
    doubles = ((singles & RankMask(2)) << 1) & empty;
    delta = 1;
  } else {
    singles = ((pawns & ~RankMask(0)) >> 1) & empty & ~RankMask(0);
    doubles = ((singles & RankMask(5)) >> 1) & empty;
    delta = -1;
  }
  w.AddPawnMoves(singles & FILES_A_TO_D, delta, -1);
  w.AddPawnMoves(doubles & FILES_A_TO_D, 2 * delta, -1, KIND_DOUBLE_PUSH);
  w.AddPawnMoves(singles & FILES_E_TO_H, delta, -1);
  w.AddPawnMoves(doubles & FILES_E_TO_H, 2 * delta, -1, KIND_DOUBLE_PUSH);
  for (Bitboard set = pieces[KNIGHT | side]; set;) {
    const int from = PopLowest(set);
    w.AddTargets(from, KnightTargets[from] & empty);
  }
  const Bitboard queens = pieces[QUEEN | side];
  for (Bitboard set = pieces[BISHOP | side] | queens; set;) {
    const int from = PopLowest(set);
    w.AddTargets(from, BishopAttacks(record, from) & empty);
  }
  for (Bitboard set = pieces[ROOK | side] | queens; set;) {
    const int from = PopLowest(set);
    w.AddTargets(from, RookAttacks(record, from) & empty);
  }
  for (Bitboard set = pieces[KING | side]; set;) {
    const int from = PopLowest(set);
    w.AddTargets(from, KingTargets[from] & empty);
  }
  AddCastling(record, w);
}

bool IsSlider(PieceCode code) {
  const PieceCode kind = KindOf(code);
  return kind == BISHOP || kind == ROOK || kind == QUEEN;
}

// Moves of the side's knights, bishops, rooks and queens onto `target` (pawn captures first when asked).
void AddMovesToSquare(const PlyRecord& record, MoveWriter& w, int target, bool pawnCaptures) {
  const int side = record.side & 1;
  const Bitboard* pieces = record.pieces;
  if (pawnCaptures) {
    // PawnAttackers[side][target] holds the squares from which a pawn of `side` attacks target. A
    // capture onto the last rank expands to promotions.
    for (Bitboard set = PawnAttackers[side][target] & pieces[PAWN | side]; set;) {
      const int from = PopLowest(set);
      if (RankOf(target) == LAST_RANK[side]) w.AddPromotions(from, target);
      else w.Add(from, target);
    }
  }
  // Rays cast from the target find every slider that reaches it over empty squares. The king is
  // left out; GenerateEvasions handles it as flights.
  const Bitboard diagonal = BishopAttacks(record, target), line = RookAttacks(record, target);
  for (Bitboard set = KnightTargets[target] & pieces[KNIGHT | side]; set;) w.Add(PopLowest(set), target);
  for (Bitboard set = diagonal & pieces[BISHOP | side]; set;) w.Add(PopLowest(set), target);
  for (Bitboard set = line & pieces[ROOK | side]; set;) w.Add(PopLowest(set), target);
  for (Bitboard set = (diagonal | line) & pieces[QUEEN | side]; set;) w.Add(PopLowest(set), target);
}

// Pawn pushes onto an empty square between the king and a checking slider.
void AddPushesOnto(const PlyRecord& record, MoveWriter& w, int target) {
  const int side = record.side & 1;
  const PieceCode pawn = PAWN | side;
  const int forward = FORWARD[side];
  const int rank = RankOf(target);
  // A target on the side's first rank has no square behind it to push from.
  if (side == WHITE ? rank == 0 : rank == 7) return;
  if (record.board[target - forward] == pawn) {
    if (rank == LAST_RANK[side]) w.AddPromotions(target - forward, target);
    else w.Add(target - forward, target);
  } else if (rank == (side == WHITE ? 3 : 4) && record.board[target - forward] == EMPTY &&
             record.board[target - 2 * forward] == pawn) {
    w.Add(target - 2 * forward, target, KIND_DOUBLE_PUSH);
  }
}

}  // namespace

void GenerateCaptures(PlyRecord* record) {
  if (!HasRoom(*record)) return;
  MoveWriter w{record->listEnd, record->depth};
  WriteCaptures(*record, w);
  record->listEnd = w.out;
}

void GenerateQuiets(PlyRecord* record) {
  if (!HasRoom(*record)) return;
  MoveWriter w{record->listEnd, record->depth};
  WriteQuiets(*record, w);
  record->listEnd = w.out;
}

int GenerateMoves(PlyRecord* record) {
  MoveListEntry* const start = record->listEnd;
  GenerateCaptures(record);
  GenerateQuiets(record);
  return static_cast<int>(record->listEnd - start);
}

void GenerateEvasions(PlyRecord* record) {
  const PlyRecord& r = *record;
  const int side = r.side & 1, enemy = side ^ 1;
  const int king = KingSquare(r, side);
  // The checkers come from the board, so a stale checker code can neither hide moves nor index out of range.
  const Bitboard checkers = AttackersOf(r, king, enemy);
  if (!checkers) {
    GenerateMoves(record);
    return;
  }
  if (!HasRoom(r)) return;
  MoveWriter w{record->listEnd, record->depth};
  // Clearing the lowest bit leaves zero only for one checker; with two checkers, only king moves
  // remain.
  const bool single = (checkers & (checkers - 1)) == 0;
  const Bitboard attacked = AttackMap(r, enemy);
  if (single) {
    const int checker = LowestSquare(checkers);
    AddMovesToSquare(r, w, checker, true);
    // Blocks are tried only against a slider that is not next to the king. The squares between are
    // empty, so they take piece moves and pawn pushes but no pawn captures.
    if (IsSlider(r.board[checker]) && !(KingTargets[king] & SquareBit[LINE_FILE][checker])) {
      // The walk steps from the king toward the checker and stops before the checker's square,
      // which was covered above.
      const int step = DIRECTION_STEPS[DirectionIndex[king][checker]];
      for (int square = king + step; square != checker; square += step) {
        AddMovesToSquare(r, w, square, false);
        AddPushesOnto(r, w, square);
      }
    }
  }
  // A king stepping back along a slider's line stays attacked through its own square.
  Bitboard flights = KingTargets[king] & ~r.pieces[side] & ~attacked;
  for (Bitboard set = checkers; set;) {
    const int checker = PopLowest(set);
    if (!IsSlider(r.board[checker])) continue;
    // This is the direction from the checker toward the king. Unless SquareAttributes puts the
    // king on that edge, the square one step beyond is removed from the flights.
    const int direction = DirectionIndex[checker][king];
    if (!(SquareAttributes[king] & DIRECTION_EDGES[direction]))
      flights &= SquareClear[king + DIRECTION_STEPS[direction]];
  }
  w.AddTargets(king, flights);
  // En passant answers the check only when the single checker is the pawn that just moved;
  // AddEnPassant still needs the flag.
  if (single && MoveTo(r.move) == LowestSquare(checkers)) AddEnPassant(r, w);
  record->listEnd = w.out;
}

void GenerateQuietChecks(PlyRecord* record) {
  if (!HasRoom(*record)) return;
  const PlyRecord& r = *record;
  MoveWriter w{record->listEnd, record->depth};
  const int side = r.side & 1;
  const Bitboard* pieces = r.pieces;
  const int king = KingSquare(r, side ^ 1);
  const Bitboard occupied = r.occupied[LINE_FILE];
  const Bitboard empty = ~occupied;
  const Bitboard pawns = pieces[PAWN | side];
  // These are the squares from which a pawn of the moving side would attack the enemy king, so a
  // push onto one gives check.
  const Bitboard pawnChecks = PawnAttackers[side][king] & empty;
  // Pawn pushes onto a square from which the pawn attacks the king.
  if (side == WHITE) {
    const Bitboard singles = ((pawns & ~RankMask(7)) << 1) & empty & ~RankMask(7);
    w.AddPawnMoves(singles & pawnChecks, 1, -1);
    w.AddPawnMoves(((singles & RankMask(2)) << 1) & empty & pawnChecks, 2, -1, KIND_DOUBLE_PUSH);
  } else {
    const Bitboard singles = ((pawns & ~RankMask(0)) >> 1) & empty & ~RankMask(0);
    w.AddPawnMoves(singles & pawnChecks, -1, -1);
    w.AddPawnMoves(((singles & RankMask(5)) >> 1) & empty & pawnChecks, -2, -1, KIND_DOUBLE_PUSH);
  }
  // Direct checks by the pieces.
  const Bitboard knightChecks = KnightTargets[king] & empty;
  const Bitboard diagonalChecks = BishopAttacks(r, king) & empty;
  const Bitboard lineChecks = RookAttacks(r, king) & empty;
  for (Bitboard set = pieces[KNIGHT | side]; set;) {
    const int from = PopLowest(set);
    w.AddTargets(from, KnightTargets[from] & knightChecks);
  }
  for (Bitboard set = pieces[BISHOP | side]; set;) {
    const int from = PopLowest(set);
    w.AddTargets(from, BishopAttacks(r, from) & diagonalChecks);
  }
  for (Bitboard set = pieces[ROOK | side]; set;) {
    const int from = PopLowest(set);
    w.AddTargets(from, RookAttacks(r, from) & lineChecks);
  }
  for (Bitboard set = pieces[QUEEN | side]; set;) {
    const int from = PopLowest(set);
    // A queen reaching a diagonal checking square by a rook move, or the reverse, still checks,
    // because it attacks along both lines.
    w.AddTargets(from, (BishopAttacks(r, from) | RookAttacks(r, from)) & (diagonalChecks | lineChecks));
  }
  // Discovered checks: the quiet moves of an own man that alone stands between an own line piece and the king.
  const Bitboard queens = pieces[QUEEN | side];
  const Bitboard lineMen[2] = {(pieces[BISHOP | side] | queens) & BishopRays[king],
                               (pieces[ROOK | side] | queens) & RookRays[king]};
  for (Bitboard sliders : lineMen) {
    while (sliders) {
      const int slider = PopLowest(sliders);
      const Bitboard between = BetweenSquares[slider][king] & occupied;
      // Skipped when nothing stands between, when two or more men stand between, or when the
      // single man between is an enemy.
      if (!between || (between & (between - 1)) || !(between & pieces[side])) continue;
      const int blocker = LowestSquare(between);
      switch (KindOf(r.board[blocker])) {
        case PAWN: {
          if (DirectionTable[king][blocker] == DIRECTION_FILE) break;  // a push stays on the file
          const int forward = FORWARD[side];
          const int ahead = blocker + forward;
          // Pushes onto the last rank are promotions and stay with the captures; a blocked push is
          // skipped.
          if (RankOf(blocker) == LAST_RANK[side] || RankOf(ahead) == LAST_RANK[side] || r.board[ahead] != EMPTY) break;
          w.Add(blocker, ahead);
          if (RankOf(blocker) == (side == WHITE ? 1 : 6) && r.board[ahead + forward] == EMPTY)
            w.Add(blocker, ahead + forward, KIND_DOUBLE_PUSH);
          break;
        }
        case KNIGHT: w.AddTargets(blocker, KnightTargets[blocker] & empty); break;
        case BISHOP: w.AddTargets(blocker, BishopAttacks(r, blocker) & empty); break;
        case ROOK: w.AddTargets(blocker, RookAttacks(r, blocker) & empty); break;
        case KING:
          // Castling is added only when the side is not in check, followed by each king step onto
          // an empty square.
          if (r.checker == NOT_IN_CHECK) AddCastling(r, w);
          w.AddTargets(blocker, KingTargets[blocker] & empty);
          break;
        default: break;  // a queen's moves are left out
      }
    }
  }
  record->listEnd = w.out;
}

// Returns the move rebuilt with the kind the position implies, or 0 when it cannot be played here.
// Board codes are range-checked before they are used.
EngineMove TestPseudoLegal(const PlyRecord* record, std::uint32_t move) {
  const PlyRecord& r = *record;
  const int from = MoveFrom(move), to = MoveTo(move);
  const int side = r.side & 1;
  const PieceCode piece = r.board[from], target = r.board[to];
  // A null move, an empty or out-of-range from square, or an opponent's man is rejected, as is a
  // target holding an own man or a code out of range.
  if (from == to || piece < WHITE_PAWN || piece >= PIECE_CODES || ColourOf(piece) != side) return 0;
  if (target != EMPTY && (target < WHITE_PAWN || target >= PIECE_CODES || ColourOf(target) == side)) return 0;
  const Bitboard occupied = r.occupied[LINE_FILE];
  EngineMove kind = KIND_NORMAL;
  switch (KindOf(piece)) {
    case PAWN: {
      const int forward = FORWARD[side];
      const int lastRank = LAST_RANK[side];
      if (RankOf(from) == lastRank) return 0;
      if (to == from + forward) {
        if (target != EMPTY) return 0;
      } else if (to == from + 2 * forward) {
        // A double push is accepted only from rank index 1 (6 for black) with both squares ahead
        // empty; its kind comes from the position, not from the word.
        if (RankOf(from) != (side == WHITE ? 1 : 6) || target != EMPTY || r.board[from + forward] != EMPTY) return 0;
        return MakeEngineMove(from, to, KIND_DOUBLE_PUSH);
      } else if (PawnAttackers[side][to] & SquareBit[LINE_FILE][from]) {
        if (target == EMPTY) {
          // An empty diagonal target counts as en passant only when the flag is set and the
          // previous move ended on to ^ 1.
          if (!(r.flags & FLAG_EN_PASSANT) || MoveTo(r.move) != (to ^ 1)) return 0;
          return MakeEngineMove(from, to, KIND_EN_PASSANT);
        }
      } else {
        return 0;
      }
      // A pawn move to the last rank keeps the word's promotion kind, or else becomes a queen
      // promotion. Any other pawn move is KIND_NORMAL, whatever the word's kind.
      if (RankOf(to) == lastRank) kind = IsPromotionKind(MoveKind(move)) ? MoveKind(move) : KIND_PROMOTE_QUEEN;
      break;
    }
    case KNIGHT:
      if (!(KnightTargets[from] & SquareBit[LINE_FILE][to])) return 0;
      break;
    case BISHOP:
    case ROOK:
    case QUEEN: {
      const std::uint8_t lines = KindOf(piece) == BISHOP ? DIRECTION_BISHOP_LINE
                                 : KindOf(piece) == ROOK ? DIRECTION_ROOK_LINE
                                                         : DIRECTION_ROOK_LINE | DIRECTION_BISHOP_LINE;
      // The piece's lines must join from and to in the direction table, and every square between
      // them must be empty.
      if (!(DirectionTable[from][to] & lines) || (BetweenSquares[from][to] & occupied)) return 0;
      break;
    }
    case KING:
      if (KingTargets[from] & SquareBit[LINE_FILE][to]) break;
      // A king move that is not to a neighbouring square can only be castling: from the home
      // square, not in check, two files (16 squares) sideways, and passing CanCastle's tests.
      if (r.checker != NOT_IN_CHECK || from != KING_HOME[side]) return 0;
      if (to == from + 16 && CanCastle(r, side, true)) return side == WHITE ? CASTLE_WHITE_SHORT : CASTLE_BLACK_SHORT;
      if (to == from - 16 && CanCastle(r, side, false)) return side == WHITE ? CASTLE_WHITE_LONG : CASTLE_BLACK_LONG;
      return 0;
    default: return 0;
  }
  return MakeEngineMove(from, to, kind);
}

}  // namespace zeltomax
