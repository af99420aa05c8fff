#pragma once
// The limits of one "go". The global record is written only by the "go" handler under
// the search mutex while no search runs, and read by every searcher during the search.
// A field of 0 (false, empty list) means that its limit was not given.

#include <cstdint>
#include <vector>

#include "chess/types.h"

namespace zelto {

struct SearchLimits {
  std::vector<Move>* searchmoves = nullptr;  // root moves the search is limited to; empty: no limit
  std::int32_t timeWhite = 0;                // ms left on white's clock
  std::int32_t timeBlack = 0;
  std::int32_t incWhite = 0;  // ms added per move
  std::int32_t incBlack = 0;
  std::int32_t movesToGo = 0;  // moves to the next time control
  std::int32_t depth = 0;      // largest iteration depth
  std::uint64_t nodes = 0;
  std::int32_t mate = 0;          // search for a mate in this many moves
  std::int32_t moveTime = 0;      // ms for this move
  std::uint8_t infinite = 0;      // 1: search until stopped
  std::uint8_t ponderOption = 0;  // the "Ponder" option when the "go" arrived
  std::int32_t multiPV = 0;       // principal variations to report, 1 to 16
};

}  // namespace zelto
