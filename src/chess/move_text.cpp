/*
 * Converts squares and moves to text, either in UCI form or in the long debug form, and reads UCI
 * text back into a move. parse_move takes its flags from the board alone. parse_legal_move then
 * looks that move up among the generated legal moves, so the result carries the generators' own
 * flags.
 */
#include "chess/move_text.h"

#include "chess/move_list.h"
#include "chess/move_picker.h"
#include "chess/position.h"

namespace zelto {

std::string square_to_text(Square s) {
  // Squares outside 0..63 print as "NS".
  if (s < 0 || s >= 64) return "NS";
  return {static_cast<char>('a' + file_of(s)), static_cast<char>('1' + rank_of(s))};
}

std::string move_to_text(const Position& pos, Move m, bool uciForm) {
  const Square from = move_from(m), to = move_to(m);
  // Any move whose from and to squares are equal is written as the null move.
  if (from == to) return "0000";
  std::string text;
  if (!uciForm) {
    text += PIECE_CHARS[pos.board[from]];
    text += square_to_text(from);
    text += (m & MOVE_CAPTURE) ? 'x' : '-';
  } else {
    text += square_to_text(from);
  }
  text += square_to_text(to);
  if (m & MOVE_PROMOTION) {
    const int colour = uciForm ? BLACK : pos.sideToMove;  // UCI writes promotions in lower case
    text += PIECE_CHARS[make_piece(colour, move_promotion_type(m))];
  }
  if (!uciForm && (m & MOVE_EN_PASSANT)) text += "ep";
  return text;
}

Move parse_move(const Position& pos, std::string_view text) {
  if (text == "0000") return MOVE_NULL;
  if (text.size() != 4 && text.size() != 5) return MOVE_NONE;
  auto square = [&](std::size_t i) -> Square {
    // OR-ing 0x20 folds an upper-case file letter to lower case, so 'E' (0x45) reads as 'e'
    // (0x65).
    const char f = static_cast<char>(text[i] | 0x20), r = text[i + 1];
    if (f < 'a' || f > 'h' || r < '1' || r > '8') return SQ_NONE;
    return make_square(f - 'a', r - '1');
  };
  const Square from = square(0), to = square(2);
  if (from == SQ_NONE || to == SQ_NONE || from == to) return MOVE_NONE;

  Move m = make_move(from, to);
  if (text.size() == 5) {
    const int type = type_of(piece_from_char(text[4]));
    if (type < KNIGHT || type > QUEEN) return MOVE_NONE;
    m = make_promotion(from, to, type);
  }
  const Piece piece = pos.board[from];
  if (pos.board[to] != NO_PIECE) m |= MOVE_CAPTURE;
  // A king move whose two square indices differ by 16 is flagged as castling.
  if (type_of(piece) == KING && (from - to == 16 || to - from == 16)) m |= MOVE_CASTLING;
  // En passant is a capture like the generators' word for it, so the two compare equal.
  if (type_of(piece) == PAWN && file_of(from) != file_of(to) && pos.board[to] == NO_PIECE)
    m |= MOVE_EN_PASSANT | MOVE_CAPTURE;
  return m;
}

Move parse_legal_move(Position& pos, std::string_view text) {
  const Move m = parse_move(pos, text);
  if (m == MOVE_NONE || m == MOVE_NULL) return MOVE_NONE;
  Move list[MAX_MOVES];
  // Generates every legal move with empty history and the default killers, then returns the first
  // one same_move matches.
  const Move* last = legal_moves(pos, empty_history(), DEFAULT_KILLERS, list, list + MAX_MOVES);
  for (const Move* p = list; p < last; ++p)
    if (same_move(*p, m)) return *p & MOVE_ID_MASK;
  return MOVE_NONE;
}

}  // namespace zelto
