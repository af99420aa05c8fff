/*
 * Counts the leaves of the legal move tree below the main search's root and reads perft file
 * lines. Perft appends the node's moves at the record's listEnd, makes each with MakeAndTest into
 * record + 1, recurses, and finally moves listEnd back, so each child's list starts where its
 * parent's ends on one shared stack. PerftRoot sets the root's depth before the walk;
 * ParsePerftLine splits a trimmed line on ';'.
 */
#include "perft_walk.h"

#include <charconv>

#include "nativeengine/make_move.h"
#include "nativeengine/move_generation.h"
#include "nativeengine/ply_stack.h"

namespace zeltomax_tool {

using namespace zeltomax;

std::uint64_t Perft(PlyRecord* record, int depth, PerftMoves moves) {
  MoveListEntry* const first = record->listEnd;
  const bool inCheck = record->checker != NOT_IN_CHECK;
  if (inCheck && moves == PerftMoves::Evasions) GenerateEvasions(record);
  else GenerateMoves(record);
  MoveListEntry* const last = record->listEnd;
  std::uint64_t leaves = 0;
  for (const MoveListEntry* e = first; e < last; ++e) {
    // In check, castling moves are skipped before they are made.
    if (inCheck && IsCastlingKind(MoveKind(e->move))) continue;
    if (MakeAndTest(record, e->move) == ILLEGAL_POSITION) continue;
    // At depth 1 each legal move counts as one leaf, with no moves generated below it.
    leaves += depth > 1 ? Perft(record + 1, depth - 1, moves) : 1;
  }
  // Moving the list end back frees this node's moves for the next sibling's subtree.
  record->listEnd = first;
  return leaves;
}

std::uint64_t PerftRoot(int depth, PerftMoves moves) {
  PlyRecord* root = MainSearchContext.root;
  root->depth = 120;  // two half plies less per ply: under-promotions stay generated to depth 55
  return Perft(root, depth, moves);
}

namespace {
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}
}  // namespace

// Depth fields must come as D1, D2, ... in order: "D1 20 ; D3 8902" is rejected at D3, because the
// next expected depth is 2. Fields that are neither "id" nor a D field are ignored, and a line
// with no depth counts is rejected.
bool ParsePerftLine(std::string_view line, PerftCase& out) {
  line = Trim(line);
  if (line.empty() || line.front() == '#') return false;
  out = PerftCase{};
  std::size_t end = line.find(';');
  out.fen = std::string(Trim(line.substr(0, end)));
  while (end != std::string_view::npos) {
    line.remove_prefix(end + 1);
    end = line.find(';');
    const std::string_view field = Trim(line.substr(0, end));
    if (field.substr(0, 3) == "id ") {
      out.name = std::string(Trim(field.substr(3)));
    } else if (field.size() > 1 && field.front() == 'D') {
      const std::size_t space = field.find(' ');
      // A D field with no count after its depth rejects the line.
      if (space == std::string_view::npos) return false;
      int depth = 0;
      std::uint64_t count = 0;
      const std::string_view depthText = field.substr(1, space - 1), countText = Trim(field.substr(space + 1));
      if (std::from_chars(depthText.data(), depthText.data() + depthText.size(), depth).ec != std::errc{} ||
          std::from_chars(countText.data(), countText.data() + countText.size(), count).ec != std::errc{} ||
          depth != static_cast<int>(out.counts.size()) + 1)
        return false;
      out.counts.push_back(count);
    }
  }
  return !out.fen.empty() && !out.counts.empty();
}

}  // namespace zeltomax_tool
