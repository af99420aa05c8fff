#pragma once
// Perft over Zeltomax's core: the number of leaves of the legal move tree to a fixed depth,
// walked the way the root set-up walks a ply (GenerateMoves, castling dropped in check,
// MakeAndTest deciding legality), and the lines of a perft file.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nativeengine/ply_record.h"

namespace zeltomax_tool {

enum class PerftMoves {
  Generated,  // GenerateMoves at every node
  Evasions,   // GenerateEvasions at nodes in check
};

// Leaves below `record` at `depth` (>= 1). The record's depth must stay above 8 half plies
// down the walk, so that under-promotions are generated: PerftRoot sees to that.
std::uint64_t Perft(zeltomax::PlyRecord* record, int depth, PerftMoves moves);
std::uint64_t PerftRoot(int depth, PerftMoves moves);

// One line of a perft file: "FEN ; D1 n ; D2 n ; ..." with an optional "; id NAME".
struct PerftCase {
  std::string fen;
  std::string name;
  std::vector<std::uint64_t> counts;  // counts[d - 1] is the count at depth d
};
// False for a line that is not of that form (blank lines and '#' comments included).
bool ParsePerftLine(std::string_view line, PerftCase& out);

}  // namespace zeltomax_tool
