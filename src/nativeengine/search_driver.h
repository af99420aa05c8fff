#pragma once
// The body of one search request: the root moves prepared, iterative deepening over them with
// the search core's root entry, the best line kept, the stop rules (depth, mates, time, one
// root move), move-now passes and the answers of search_output.h. Search thread only.

#include <cstdint>

#include "nativeengine/ply_record.h"

namespace zeltomax {

// Runs the request that the set-up prepared; returns when it is done (the caller sends 6).
void RunSearch();

// The counters of the output and of the service line, the node counts and the move path
// renewed: at the start of a request and of each move-now pass.
void ResetSearchCounters();

// The legal root moves with their static scores, the opening-tree bonuses, the root's
// null-move rule and the per-search reset of the records and counters.
void PrepareRootMoves();
// One iteration to `depth` plies over the root list, single line or several; the best score.
std::int32_t SearchIteration(std::int32_t depth);
std::int32_t SearchIterationMultiLine(std::int32_t depth);
// The root move with the highest score among those the iteration has searched so far (up to
// RootMoveIndex) becomes the best move, BestScore its score, and PrincipalLine its line along
// the hash moves.
void CollectPrincipalLine();

// The root list without the moves the host leaves out (after the root moves are prepared).
void ExcludeRequestedMoves();
// The root list without the moves that earlier move-now passes reported.
void ExcludeReportedMoves();
// A new move-now pass: clocks, output records and counters renewed, the zeroed depth,
// statistics and current-move records sent. False when the request was cancelled.
bool RestartSearchRound();

}  // namespace zeltomax
