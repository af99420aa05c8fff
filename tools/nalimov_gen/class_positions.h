#pragma once
// Every legal position of a class, or random ones, in the class's own reading.

#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "board.h"
#include "reference_index.h"

namespace nalimov {

using PositionVisitor = std::function<void(const ClassPosition&, const Board&)>;

// Every legal position of `className` with table side `side` to move, the first-named
// side black when `swap`; each legal en-passant square of a position is one more
// position. Kings are placed in increasing square order, then the men in name order.
// Only the positions with the first-named side's king on squares [kingFrom, kingTo) are
// visited, so that threads can share the work; with `stride` above 1 only every stride-th
// placement of the men is examined, a sample at a fraction of the cost.
void ForEachPosition(const std::string& className, int side, bool swap, const PositionVisitor& visit,
                     int kingFrom = 0, int kingTo = 64, int stride = 1);

// The same split over `threads` threads; `visit` gets the thread's number first.
void ForEachPositionParallel(const std::string& className, int side, bool swap, int threads,
                             const std::function<void(int, const ClassPosition&, const Board&)>& visit,
                             int stride = 1);

// A uniformly drawn legal position (rejection sampling); with `enPassant`, one that has
// an en-passant square (the class must have pawns on both sides).
ClassPosition RandomPosition(const std::string& className, int side, bool swap, bool enPassant, std::mt19937_64& rng);

}  // namespace nalimov
