#pragma once
// Test-only FEN tools: write a Position as FEN, and transform FEN text.

#include <string>

namespace zelto {
class Position;
}

namespace zelto::test {

// The position as FEN; the full-move number is always 1.
std::string fen_of(const Position& pos);

}  // namespace zelto::test
