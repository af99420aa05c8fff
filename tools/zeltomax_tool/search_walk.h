#pragma once
// One search of the root to a fixed depth on Zeltomax's core, driven the way the engine's
// search driver drives it for a request without a time limit: the driver's words set, the root
// moves prepared and sorted, and per iteration every root move searched through SearchRootMove
// (the first with the full window, the others with a zero window at the best score so far, a
// fail high searched again with an open upper bound). No output to a host.

#include <cstdint>
#include <string>
#include <vector>

#include "nativeengine/ply_record.h"

namespace zeltomax_tool {

struct SearchResult {
  zeltomax::EngineMove bestMove = 0;  // 0 when the root has no legal move
  std::int32_t score = 0;             // search units, from the root's view
  std::uint64_t nodes = 0;
  std::uint32_t milliseconds = 0;
  bool aborted = false;
  std::vector<zeltomax::EngineMove> line;  // from the best move on, along the hash moves
};

// Called after each finished iteration with its depth and result so far.
using IterationReport = void (*)(int depth, const SearchResult& result);

// Clears the hash tables, the ordering and statistics tables and the hash generation, as a new
// game does, so that a search's node count depends only on its position and depth.
void ClearSearchTables();

// Searches the root that SetRootFromFen set up to `depth` plies (1..60).
SearchResult SearchToDepth(int depth, IterationReport report = nullptr);

// The move in UCI text ("e2e4", "e7e8q"); "0000" for none.
std::string MoveText(zeltomax::EngineMove move);
// The score as the host sees it: "cp N" in hundredths of a pawn (224 units a pawn, never 0 for
// a score that is not 0) or "mate N", N moves to mate, negative when the side to move is mated.
std::string ScoreText(std::int32_t score);

}  // namespace zeltomax_tool
