#pragma once
// Test-only FEN tools: write a Position as FEN, and transform FEN text.

#include <string>

namespace zelto {
class Position;
}

namespace zelto::test {

// The position as FEN; the full-move number is always 1.
std::string fen_of(const Position& pos);

// The same position with the colours exchanged: ranks mirrored, piece colours, side to
// move, castling rights and the en-passant square swapped. Counters are kept.
std::string colour_flip(const std::string& fen);

// The position mirrored left to right (file a ↔ h). Castling rights do not survive a
// mirror, so the text's castling field must be "-".
std::string mirror_files(const std::string& fen);

}  // namespace zelto::test
