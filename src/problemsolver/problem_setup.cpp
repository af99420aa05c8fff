#include "problemsolver/problem_setup.h"

#include "problemsolver/solver_board.h"

namespace kestrin {

namespace {

SolverBoard& b = solverBoard;

SetupError CheckBoard(const std::uint8_t* board) {
  int kings[2] = {0, 0}, men[2] = {0, 0};
  for (int s = 0; s < 64; ++s) {
    const int p = board[s];
    if (!p) continue;
    const int type = p & 7;
    if (type == 0 || type == 7 || p > 15) return SetupError::PieceCode;
    if (type == PAWN && (RankOf(s) == 0 || RankOf(s) == 7)) return SetupError::PawnRank;
    const int colour = p >> 3;
    ++men[colour];
    if (type == KING) ++kings[colour];
  }
  if (kings[0] != 1 || kings[1] != 1) return SetupError::KingCount;
  if (men[0] > 16 || men[1] > 16) return SetupError::TooManyMen;
  return SetupError::None;
}

// A castling right is kept only while its king and rook stand at home: a rook that arrives
// later must not revive it.
std::int32_t ApplicableCastling(std::int32_t flags) {
  flags &= 15;
  if (b.board[32] != KING) flags &= ~3;
  if (b.board[0] != ROOK) flags &= ~1;
  if (b.board[56] != ROOK) flags &= ~2;
  if (b.board[39] != (KING | BLACK)) flags &= ~12;
  if (b.board[7] != (ROOK | BLACK)) flags &= ~4;
  if (b.board[63] != (ROOK | BLACK)) flags &= ~8;
  return flags;
}

// The en-passant square lies behind an enemy pawn that can just have double-stepped.
bool EnPassantPossible(int square) {
  if (square < 0 || square > 63) return false;
  const bool whiteToMove = b.sideToMove == WHITE;
  const int forward = whiteToMove ? -1 : 1;  // from the square toward the pawn that stepped
  if (RankOf(square) != (whiteToMove ? 5 : 2)) return false;
  return !b.board[square] && !b.board[square - forward] &&
         b.board[square + forward] == (PAWN | (whiteToMove ? BLACK : WHITE));
}

bool PlayMove(std::uint32_t move) {
  const int from = move & 0xff, to = (move >> 8) & 0xff, promotion = (move >> 24) & 0xff;
  const int first = b.top;
  SolverGenerateMoves();
  SolverKeepLegalMoves(first);
  int found = -1;
  for (int i = first; i < b.top && found < 0; ++i) {
    const SolverMove& m = b.stack[i];
    if (m.from == from && m.to == to && (!(m.flags & MOVE_PROMOTION) || m.promotion == promotion)) found = i;
  }
  if (found >= 0) {
    // Played from entry 0 so that the position after it is a root like any other.
    b.stack[0] = b.stack[found];
    SolverMakeMove(0);
    b.ply = 0;
  }
  b.top = first;
  b.stack[0] = SolverMove{};
  return found >= 0;
}

}  // namespace

SetupError SetupSolverPosition(const SolverSetup& setup) {
  SolverClearBoard();
  if (!setup.hasPosition) return SetupError::KingCount;
  if (SetupError e = CheckBoard(setup.board); e != SetupError::None) return e;
  for (int s = 0; s < 64; ++s) b.board[s] = setup.board[s];
  SolverRecount();
  b.sideToMove = setup.side != 0 ? BLACK : WHITE;
  b.castling = ApplicableCastling(setup.castling);
  if (setup.epSquare != 0) {
    if (!EnPassantPossible(setup.epSquare)) return SetupError::EnPassant;
    b.epFile = FileOf(setup.epSquare);
  }
  for (int k = 0; k < setup.moveCount; ++k)
    if (!PlayMove(setup.moves[k])) return SetupError::IllegalMove;
  // The search's root is the position after the moves: its side to move is the one that
  // the move ordering and the helpmate's mated side refer to.
  b.rootSide = b.sideToMove;
  return SetupError::None;
}

}  // namespace kestrin
