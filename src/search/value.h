#pragma once
// The score scale of the search, from the side to move's view.

namespace zelto {

constexpr int VALUE_MATE = 32000;      // mated at ply p scores p − 32000, mating at ply p scores 32000 − p
constexpr int VALUE_MAX = 31999;       // the largest value a node returns
constexpr int VALUE_DECISIVE = 30000;  // beyond this magnitude a value is a mate or a tablebase result

constexpr int MAX_PLY = 96;
constexpr int MAX_DEPTH = 94;

}  // namespace zelto
