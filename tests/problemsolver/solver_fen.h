/*
 * Converts FEN text to a SolverSetup, and solver moves to "e2-e4" / "e7-e8=Q" text. Squares are
 * numbered file * 8 + rank, so a1 is 0, h1 is 56 and a8 is 7. The placement loop walks from rank 8
 * down, and castling letters become bits in the layout noted below.
 */
#pragma once
// Positions as FEN text and moves as text ("e2-e4", "e7-e8=Q") for the solver's tests and
// benchmark; header-only so that the benchmark needs no test library.

#include <sstream>
#include <string>

#include "problemsolver/problem_setup.h"
#include "problemsolver/solver_board.h"

namespace kestrin::test {

inline int PieceOfLetter(char c) {
  // OR-ing with 0x20 lowercases an ASCII letter. A letter that was already lowercase is black and
  // gets the BLACK bit; an unknown letter gives -1.
  const char lower = static_cast<char>(c | 0x20);
  int type = 0;
  switch (lower) {
    case 'k': type = KING; break;
    case 'q': type = QUEEN; break;
    case 'n': type = KNIGHT; break;
    case 'b': type = BISHOP; break;
    case 'r': type = ROOK; break;
    case 'p': type = PAWN; break;
    default: return -1;
  }
  return c == lower ? (type | BLACK) : type;
}

inline int SquareOfText(const std::string& text, std::size_t at) {
  // Reads two characters from `at`; "e2" gives 4 * 8 + 1 = 33. The range is not checked.
  return (text[at] - 'a') * 8 + (text[at + 1] - '1');
}

// FEN text as a host's position (castling K = 2, Q = 1, k = 8, q = 4).
inline SolverSetup SetupFromFen(const std::string& fen) {
  SolverSetup setup;
  setup.hasPosition = true;
  std::istringstream in(fen);
  std::string placement, side, castling, ep;
  in >> placement >> side >> castling >> ep;
  int file = 0, rank = 7;
  for (char c : placement) {
    if (c == '/') {
      --rank, file = 0;
    } else if (c >= '1' && c <= '8') {
      file += c - '0';
    } else if (file < 8 && rank >= 0) {
      setup.board[file * 8 + rank] = static_cast<std::uint8_t>(PieceOfLetter(c));
      ++file;
    }
  }
  // Any side text other than "b" means white to move.
  setup.side = side == "b" ? 1 : 0;
  for (char c : castling) {
    if (c == 'K') setup.castling |= 2;
    if (c == 'Q') setup.castling |= 1;
    if (c == 'k') setup.castling |= 8;
    if (c == 'q') setup.castling |= 4;
  }
  // A "-" is only one character long, so it leaves epSquare unset.
  if (ep.size() == 2) setup.epSquare = SquareOfText(ep, 0);
  return setup;
}

inline std::string MoveText(const SolverMove& move) {
  std::string s;
  s += static_cast<char>('a' + FileOf(move.from));
  s += static_cast<char>('1' + RankOf(move.from));
  s += '-';
  s += static_cast<char>('a' + FileOf(move.to));
  s += static_cast<char>('1' + RankOf(move.to));
  if (move.flags & MOVE_PROMOTION) {
    s += '=';
    // The low three bits of the promotion piece index this letter string, so the piece codes must
    // follow its order.
    s += " KQNBRP"[move.promotion & 7];
  }
  return s;
}

}  // namespace kestrin::test
