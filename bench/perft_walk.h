#pragma once
// perft: the number of leaves of the legal move tree to a fixed depth. Every node makes
// its legal move list the way the root set-up does (the move picker's normal stages
// filtered by Position::isLegal, its evasion stages in check); the last ply is counted,
// not played, from the list of the chosen kind.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelto {

class Position;

// The number of legal moves of the position, from popcounts of the legal target sets:
// no move is made, sorted or tested one by one.
int count_legal_moves(const Position& pos);

// The number of legal moves among those the picker's generator stages make, unscored
// and unsorted: the evasions in check, else the captures and promotions, castling and the
// quiet moves, each tested with Position::isLegal.
int count_generated_moves(Position& pos);

enum class LeafCount {
  LegalList,   // the length of the legal move list
  Generated,   // count_generated_moves: the generators' list, without the picker's scoring
  TargetSets,  // count_legal_moves: fast, but it skips the move picker at the last ply
};

std::uint64_t perft(Position& pos, int depth, LeafCount leaves = LeafCount::LegalList);

// One line of a perft file: "FEN ; D1 n ; D2 n ; ..." with an optional "; id NAME".
struct PerftCase {
  std::string fen;
  std::string name;
  std::vector<std::uint64_t> counts;  // counts[d - 1] is the count at depth d
};

// False for a line that is not of that form (blank lines and '#' comments included).
bool parse_perft_line(std::string_view line, PerftCase& out);

}  // namespace zelto
