#include "problemsolver/helpmate_search.h"

#include <array>

#include "problemsolver/mate_search.h"
#include "problemsolver/solver_board.h"
#include "problemsolver/solver_control.h"
#include "problemsolver/solver_geometry.h"
#include "problemsolver/solver_report.h"

namespace kestrin {

namespace {

SolverBoard& b = solverBoard;

enum class Verdict { Prune, KingTest, GoOn };

// Which pieces the mating side has besides its king, looked at in this order.
int LoneMatingPiece(int mater) {
  const std::int32_t* count = b.pieceCount;
  if (count[PAWN | mater]) return PAWN;
  if (count[KNIGHT | mater]) return KNIGHT;
  if (count[BISHOP | mater]) return BISHOP;
  if (count[ROOK | mater]) return ROOK;
  return QUEEN;
}

// Moves the mating side's first pawn needs to promote: its double step saves one.
int PawnMovesToPromote(int mater) {
  for (int s = 0; s < 64; ++s) {
    if (b.board[s] != (PAWN | mater)) continue;
    const int rank = mater == WHITE ? RankOf(s) : 7 - RankOf(s);
    return rank == 1 ? 5 : 7 - rank;
  }
  return 0;
}

bool PawnOnSeventh(int mater) {
  const int seventh = mater == WHITE ? 6 : 1;
  for (int s = seventh; s < 64; s += 8)
    if (b.board[s] == (PAWN | mater)) return true;
  return false;
}

// With little material a mate needs the mated king on the edge, in a corner or near the
// mating king; a king that cannot get there in the moves left is not worth following.
// KingTest: the mating king must come within two squares (kings close in by one a ply).
Verdict MaterialVerdict(int depth, int mated) {
  const int mater = mated ^ BLACK;
  const int W = mater == WHITE ? b.whiteCount : b.blackCount;
  const int B = mated == WHITE ? b.whiteCount : b.blackCount;
  const int bk = mated == WHITE ? b.whiteKing : b.blackKing;
  const int e = depth >> 1;  // moves the mated side still makes
  const int edge = EdgeDistance[bk], corner = CornerDistance[bk];
  const std::int32_t* count = b.pieceCount;
  if (W <= 1) return Verdict::Prune;
  if (W == 2) {
    switch (LoneMatingPiece(mater)) {
      case PAWN:
        if (B <= 2) {
          if (edge > e) return Verdict::Prune;
          // Against a lone king the pawn mates only once promoted; beside one blocker it
          // may mate as a pawn.
          if (B <= 1 && b.sideToMove == mated && PawnMovesToPromote(mater) > e) return Verdict::Prune;
        }
        return Verdict::GoOn;
      case KNIGHT:
      case BISHOP: {
        if (B <= 1) return Verdict::Prune;
        const bool bishop = !count[KNIGHT | mater];
        if (B == 2) {
          if (corner > e) return Verdict::Prune;
          // The one blocker must be a man that cannot take or cut off the checking piece;
          // a knight beside the cornered king is one against a knight.
          const bool blocker = count[BISHOP | mated] ||
                               (bishop ? count[KNIGHT | mated] || count[PAWN | mated]
                                       : count[ROOK | mated] || count[PAWN | mated] || count[KNIGHT | mated]);
          return blocker ? Verdict::KingTest : Verdict::Prune;
        }
        if (B == 3) {
          if (edge > e) return Verdict::Prune;
          if (!bishop) return Verdict::KingTest;
          return corner <= e ? Verdict::GoOn : Verdict::KingTest;
        }
        return Verdict::GoOn;
      }
      case QUEEN:
        if (B <= 2) {
          if (edge > e) return Verdict::Prune;
          if (B <= 1) return Verdict::KingTest;
          return corner <= e ? Verdict::GoOn : Verdict::KingTest;
        }
        if (B == 3) return edge <= e ? Verdict::GoOn : Verdict::KingTest;
        return Verdict::GoOn;
      default:  // rook
        if (B <= 3) {
          if (edge > e) return Verdict::Prune;
          if (B <= 2) return Verdict::KingTest;
          return corner <= e ? Verdict::GoOn : Verdict::KingTest;
        }
        return Verdict::GoOn;
    }
  }
  if (W == 3) {
    const int NB = count[KNIGHT | mater] + count[BISHOP | mater];
    if (NB < 2) return Verdict::GoOn;
    // Two minor pieces mate a lone king on any edge square, with their king's help.
    if (B <= 1) return edge > e ? Verdict::Prune : Verdict::KingTest;
    if (B == 2) {
      if (edge > e) return Verdict::Prune;
      // In the corner beside one blocker they need no king.
      return corner > e ? Verdict::KingTest : Verdict::GoOn;
    }
    if (B == 3) return edge <= e ? Verdict::GoOn : Verdict::KingTest;
  }
  return Verdict::GoOn;
}

// Whether the mating side's next move can bring a second man into play besides the one that
// moves: a slider behind one of its own men on a line to the king, castling, en passant.
bool SecondAttackerPossible(int mater, int bk) {
  if (b.epFile >= 0 || (b.castling & (mater == WHITE ? 3 : 12))) return true;
  for (const Step& s : KING_STEPS) {
    const bool diagonal = s.delta == 7 || s.delta == -7 || s.delta == 9 || s.delta == -9;
    int square = bk, shields = 0;
    while (!(EDGE.mask[square] & s.block)) {
      square += s.delta;
      const int p = b.board[square];
      if (!p) continue;
      if ((p & 8) != mater) break;
      const int type = p & 7;
      if (shields == 1 && (type == QUEEN || type == (diagonal ? BISHOP : ROOK))) return true;
      if (++shields > 1) break;
    }
  }
  return false;
}

// Before the mating side's last move: that one move must cover the mated king's square and
// every flight, which few men can do.
bool LastMoveCannotMate(int mated) {
  const int mater = mated ^ BLACK;
  const int bk = mated == WHITE ? b.whiteKing : b.blackKing;
  const int wk = mater == WHITE ? b.whiteKing : b.blackKing;
  const std::uint8_t king = b.board[bk];
  b.board[bk] = 0;
  int P = 0, F = 1;
  for (const Step& s : KING_STEPS) {
    if (EDGE.mask[bk] & s.block) continue;
    const int p = b.board[bk + s.delta];
    if (p && (p & 8) == mated) ++P;
    else if (!SolverIsAttacked(bk + s.delta, mater)) ++F;
  }
  b.board[bk] = king;
  const std::int32_t* count = b.pieceCount;
  const int W = mater == WHITE ? b.whiteCount : b.blackCount;
  const bool queenOrPawn = count[QUEEN | mater] || count[PAWN | mater];
  // One man covers at most this many of the king's squares; a move that also uncovers a
  // line (or castles, or takes en passant) covers more.
  if (!SecondAttackerPossible(mater, bk)) {
    if (F > 6) return true;
    if (!queenOrPawn && F > 4) return true;
    if (!queenOrPawn && !count[ROOK | mater] && !count[BISHOP | mater] && F > 2) return true;
    if (count[PAWN | mater] == W - 1 && F > 1 && !PawnOnSeventh(mater)) return true;
  }
  if (P > 1) return false;
  const int NB = count[KNIGHT | mater] + count[BISHOP | mater];
  const bool cornered = CornerDistance[bk] == 0;
  if (W <= 2) {
    // Beside one blocker in the corner, a knight or bishop mates with its king's help and a
    // queen (or a pawn that becomes one) mates alone.
    const bool cornerBlock = P == 1 && cornered;
    if (NB >= 1 && !cornerBlock) return true;
    if (cornerBlock && (count[QUEEN | mater] || PawnOnSeventh(mater))) return false;
  } else if (W == 3) {
    if (NB < 2) return false;
    if (P == 1) {
      if (EdgeDistance[bk] != 0) return true;
      if (cornered) return false;
    } else if (EdgeDistance[bk] != 0) {
      return true;  // two minor pieces and a king mate a king without blockers on an edge only
    }
  } else {
    return false;
  }
  // The mating king covers flights only from two squares away, and its own last move may be
  // the one that mates (by uncovering a line), so it must stand within three now.
  return KING_GEOMETRY.distance[wk][bk] > 3;
}

}  // namespace

int HelpNode(int depth, int* found) {
  ++NodeCount;
  if (SolverOpponentKingCapturable()) return WIN_SCORE - b.ply;
  if (depth < 0) return 0;
  const int mated = b.rootSide;
  switch (MaterialVerdict(depth, mated)) {
    case Verdict::Prune: return 0;
    case Verdict::KingTest: {
      const int wk = mated == WHITE ? b.blackKing : b.whiteKing;
      const int bk = mated == WHITE ? b.whiteKing : b.blackKing;
      if (KING_GEOMETRY.distance[wk][bk] > depth + 2) return 0;
      break;
    }
    case Verdict::GoOn: break;
  }
  int inCheck = -1;
  if (depth == 0) {
    inCheck = SolverSideToMoveInCheck();
    if (!inCheck) return 0;
  }
  if (depth == 1 && LastMoveCannotMate(mated)) return 0;
  if (SolverIsRepetition()) return 0;
  const int mate = b.ply - (WIN_SCORE - 1);
  int best = mate;
  const int first = b.top;
  SolverGenerateMoves();
  const int end = b.top;
  for (int i = first; i < end; ++i) {
    if (depth == 1 && !SolverGivesCheck(b.stack[i])) continue;
    SolverMakeMove(i);
    int f = 0;
    const int score = -HelpNode(depth - 1, &f);
    *found |= f;
    SolverUnmakeMove(i);
    if (score > best) {
      best = score;
      // One legal reply is enough to show that the side to move is not mated.
      if (depth == 0 && score == 0) break;
    }
    if (Stopped()) break;
  }
  b.top = first;
  if (Stopped()) return 0;
  if (best == mate) {
    if (inCheck < 0) inCheck = SolverSideToMoveInCheck();
    if (!inCheck) best = 0;
  }
  if (depth == 0 && best != 0) {
    *found = 1;
    ReportLine(best);
  }
  return best;
}

void HelpmateRoot() {
  SolverResetTables();
  if (SolverOpponentKingCapturable()) return;
  const int first = b.top;
  SolverGenerateMoves();
  SolverKeepLegalMoves(first);
  const int n = b.top - first;
  if (ProblemLimit < 2) return;
  for (int i = 2; i <= ProblemLimit; i += 2) {
    int found = 0;
    ReportDepth(i);
    for (int j = 0; j < n; ++j) {
      const SolverMove& move = b.stack[first + j];
      if (move.from == move.to) continue;
      ReportCurrentMove(move, j + 1, n);
      SolverMakeMove(first + j);
      HelpNode(i - 1, &found);
      SolverUnmakeMove(first + j);
      if (Stopped()) return;
    }
    if (found) return;
  }
}

}  // namespace kestrin
