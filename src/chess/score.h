#pragma once
// A middlegame and an endgame value packed in one integer, so that the two phases of
// a term are added and scaled with single instructions.

#include <cstdint>

namespace zelto {

// endgame × 65536 + middlegame; the middlegame half is the low 16 bits read signed.
using Score = std::int32_t;

constexpr Score make_score(int mg, int eg) { return static_cast<Score>(static_cast<std::uint32_t>(eg) << 16) + mg; }
constexpr int mg_value(Score s) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(s)); }
// The +0x8000 undoes the borrow that a negative middlegame half took from the endgame half.
constexpr int eg_value(Score s) { return static_cast<int>((static_cast<std::int64_t>(s) + 0x8000) >> 16); }

// Division by 64 rounded half away from zero (zero itself rounds toward zero).
constexpr int div64_round(int v) { return (v > 0 ? v + 32 : v - 32) / 64; }

}  // namespace zelto
