#pragma once
// Completing a root PlyRecord from the board the request set-up wrote, the root move list
// with a static score per move, and its sort.

#include <cstdint>

#include "nativeengine/ply_record.h"

namespace zeltomax {

// Legal root moves in the list BuildRootMoves made; read by the search driver and the service thread.
extern int RootMoveCount;

// Colour and piece sets and the four occupancy forms from the board (codes outside 2..13 are
// cleared from the board first).
void BuildRootBitboards(PlyRecord* record);
// King squares of codes 12 and 13 (the lowest of each, 0 when missing); 1 only with exactly
// one king of each colour.
int FindKings(PlyRecord* record);
void ComputeKeys(PlyRecord* record);
void ComputePstSums(PlyRecord* record);
std::uint64_t ComputeMaterialSignature(const PlyRecord* record);

// Completes the main search's root, whose board, side, flags and move the set-up has filled:
// sets, kings, check, castling rights cut to the board, keys, sums, signature and window.
void BuildRootPly();

// BuildRootPly, the root's static evaluation, then the legal root moves in generation order,
// each scored by the evaluation of the position it leads to (castling dropped in check).
void BuildRootMoves();

// Sorts the root list by score, highest first, keeping the order of equal scores and swapping
// `parallel` (one word per root move, may be null) along. Returns the margin level 0..3: how
// many of the thresholds 384, 768, 1536 `bestScore` exceeds over the root's tapered
// piece-square sum (from the side to move's view).
int SortRootMoves(std::uint32_t* parallel, int bestScore);

}  // namespace zeltomax
