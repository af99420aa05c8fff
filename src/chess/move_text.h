#pragma once
// Moves as text: the UCI form ("e2e4", "e7e8q", "0000") and the long form of the
// debug board display ("Pe2-e4", "Nb1xc3", "Pe5xd6ep").

#include <string>
#include <string_view>

#include "chess/types.h"

namespace zelto {

class Position;

std::string square_to_text(Square s);
std::string move_to_text(const Position& pos, Move m, bool uciForm);

// Reads UCI move text against `pos`. Strict: anything but four characters of
// squares plus an optional promotion letter gives MOVE_NONE; "0000" gives MOVE_NULL.
// Flags are taken from the board without a legality test.
Move parse_move(const Position& pos, std::string_view text);

// The legal move of `pos` that the UCI text names (flags as the generators make them),
// MOVE_NONE when the text is malformed or names no legal move there; "0000" is no move.
Move parse_legal_move(Position& pos, std::string_view text);

}  // namespace zelto
