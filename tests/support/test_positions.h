#pragma once
// Positions of the shared test data.

#include <string>
#include <vector>

namespace zelto::test {

// The FEN of every line of perft/random-positions.epd (the perft counts left out).
std::vector<std::string> perft_position_fens();

}  // namespace zelto::test
