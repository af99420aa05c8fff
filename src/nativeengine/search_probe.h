#pragma once
// The tablebase probe inside the search: the position of a record put to ProbeFunction, its
// answer turned into a search score and stored in the hash as exact.

#include <cstdint>

#include "nativeengine/ply_record.h"

namespace zeltomax {

inline constexpr std::int32_t NO_TABLEBASE_SCORE = -1;

// The record's position put to ProbeFunction: the score from the side to move's view (0 draw,
// 32767 - r when it mates in r, -32767 - r when it is mated in -r), or NO_TABLEBASE_SCORE when
// no table answers. Counts a hit in the record's context.
std::int32_t SearchProbeTablebase(PlyRecord* record);

// The probe of a PV, zero-window or in-check node: tried only within the men limit, at depth 8
// or more, without castling rights and while no probe failed in the line. A found score is
// stored exact (no move) at depth + 2 and returned; a position with too many men or without an
// answer sets FLAG_PROBE_FAILED (kept until a capture) and gives false.
bool ProbeTablebaseAtNode(PlyRecord* record, std::int32_t* score);

}  // namespace zeltomax
