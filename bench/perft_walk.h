#pragma once
// perft: the number of leaves of the legal move tree to a fixed depth. Interior nodes
// walk the legal move list as the search makes it (the move picker, filtered by
// Position::isLegal); the last ply only counts the legal moves, from their target sets.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelto {

class Position;

// The number of legal moves of the position.
int count_legal_moves(const Position& pos);

std::uint64_t perft(Position& pos, int depth);

// One line of a perft file: "FEN ; D1 n ; D2 n ; ..." with an optional "; id NAME".
struct PerftCase {
  std::string fen;
  std::string name;
  std::vector<std::uint64_t> counts;  // counts[d - 1] is the count at depth d
};

// False for a line that is not of that form (blank lines and '#' comments included).
bool parse_perft_line(std::string_view line, PerftCase& out);

}  // namespace zelto
