#pragma once
// The built-in opening tree: a few main lines as 2-byte moves. While all 32 men stand, the root
// preparation asks it which moves it knows for the position (matched by position, so
// transpositions and the colour-reversed board match too) and gives those root moves a bonus.

#include <cstdint>

#include "nativeengine/ply_record.h"

namespace zeltomax {

// The tree's 22 bytes: 1.e4 e5 2.Nf3; 1.e4 c5 2.Nf3; 1.d4 d5 2.Nf3; 1.d4 d5 2.c4; 1.d4 Nf6 2.Nf3.
inline constexpr std::uint8_t DefaultOpeningTree[22] = {0x0C, 0x1C, 0x34, 0x24, 0xC6, 0x55, 0x72, 0x22,
                                                        0xC6, 0x55, 0x4B, 0x1B, 0x33, 0x63, 0x86, 0x55,
                                                        0xCA, 0x5A, 0x7E, 0xAD, 0xC6, 0x55};
// The 2-bit code of a move's second byte as the candidates carry it.
inline constexpr std::uint8_t OpeningTreeCodes[4] = {1, 2, 4, 3};
inline constexpr int MAX_OPENING_CANDIDATES = 256;

// Candidates for `board` (64 PieceCodes, file-major squares) with `side` to move, packed into
// `out` as from | to << 6 | code << 12 (engine squares). The answer holds the candidate count
// in both halves; for a board without exactly 32 men, the men count in the high half and no
// candidate.
std::uint64_t MatchOpeningTree(int side, const PieceCode* board, std::uint32_t* out);

// The root bonus of a tree move's code: 16 for code 1, 8 for code 2, none for the others.
constexpr std::int32_t OpeningBonus(std::uint32_t code) { return code == 1 ? 16 : code == 2 ? 8 : 0; }

}  // namespace zeltomax
