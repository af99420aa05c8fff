#pragma once
// One search of the root to a fixed depth on Zeltomax's core, driven the way the engine's
// search driver drives it for a request without a time limit: the driver's words set, the root
// moves prepared and sorted, and per iteration every root move searched through SearchRootMove
// (the first with the full window, the others with a zero window at the best score so far, a
// fail high searched again with an open upper bound). No output to a host.

#include <cstdint>
#include <functional>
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

// Called after each finished iteration with its depth and result so far; false ends the search.
using IterationReport = std::function<bool(int depth, const SearchResult& result)>;

// Clears the hash tables, the ordering and statistics tables and the hash generation, as a new
// game does, so that a search's node count depends only on its position and depth.
void ClearSearchTables();

// When to end the iterations before `depth`.
enum class MateStop {
  Never,       // every iteration up to the depth
  AsTheDriver  // the driver's rule: a mate score at depth 7 or more seen in the iteration before, or at 9 or more
};

// The set-up of a search on the root that SetRootFromFen made: the driver's words for a search
// without a time limit, the next hash generation, the root moves with their static scores, the
// root's null-move rule and the per-search reset of the records and counters.
void BeginSearch();
// The iterations of a search that BeginSearch set up, to `depth` plies (1..60).
SearchResult SearchIterations(int depth, const IterationReport& report = {}, MateStop stop = MateStop::Never);
// BeginSearch, then SearchIterations.
SearchResult SearchToDepth(int depth, const IterationReport& report = {}, MateStop stop = MateStop::Never);

// The move in UCI text ("e2e4", "e7e8q"); "0000" for none.
std::string MoveText(zeltomax::EngineMove move);
// The score as the host sees it: "cp N" in hundredths of a pawn (224 units a pawn, never 0 for
// a score that is not 0) or "mate N", N moves to mate, negative when the side to move is mated.
std::string ScoreText(std::int32_t score);

}  // namespace zeltomax_tool
