#include "chess_fen.h"

#include "chess/move_text.h"
#include "chess/position.h"

namespace zelto::test {

std::string fen_of(const Position& pos) {
  std::string fen;
  for (int rank = 7; rank >= 0; --rank) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      const Piece p = pos.board[make_square(file, rank)];
      if (p == NO_PIECE) {
        ++empty;
        continue;
      }
      if (empty) fen += static_cast<char>('0' + empty);
      empty = 0;
      fen += PIECE_CHARS[p];
    }
    if (empty) fen += static_cast<char>('0' + empty);
    if (rank) fen += '/';
  }
  fen += pos.sideToMove == WHITE ? " w " : " b ";
  const int rights = pos.state->castlingRights;
  if (!rights) fen += '-';
  if (rights & WHITE_OO) fen += 'K';
  if (rights & WHITE_OOO) fen += 'Q';
  if (rights & BLACK_OO) fen += 'k';
  if (rights & BLACK_OOO) fen += 'q';
  fen += ' ';
  const Square ep = pos.state->epSquare;
  fen += ep == SQ_NONE ? "-" : square_to_text(pos.sideToMove == WHITE ? ep + 1 : ep - 1);
  fen += ' ' + std::to_string(pos.state->rule50) + " 1";
  return fen;
}

}  // namespace zelto::test
