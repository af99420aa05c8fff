#pragma once
// The evaluation's pawn structure: per-pawn terms, passed pawns, king shelters and each side's
// structure scale index, cached in the PawnHashTable by pawn key (pawns and kings) and
// castling rights. The search thread and the service thread share the table without a lock:
// each entry carries a sequence word that a writer makes odd while it writes, and a reader
// accepts an entry only when that word is even and the same before and after its reading.

#include <cstdint>

#include "nativeengine/eval_scratch.h"
#include "nativeengine/ply_record.h"

namespace zeltomax {

struct PawnStructure {
  std::uint32_t structure;      // packed (opening, endgame) score, white's view
  std::int16_t shelter[2];      // each king's shelter, in its own side's view
  std::uint8_t scaleIndex[2];   // PawnFileScale of each side's pawn files
  std::int8_t colourBalance[2];  // each side's pawn colour balance, in its own side's view
  Bitboard passedPawns;          // both colours
};

// Each side's pawn attacks and the squares two of its pawns attack.
struct PawnAttackMaps {
  Bitboard attacks[2];
  Bitboard doubleAttacks[2];
};
PawnAttackMaps ComputePawnAttackMaps(const PlyRecord& record);

// The check word of the record's pawn entry: the pawn key's high word XOR the high word of the
// castling key of the record's rights (the shelter of a king on d or e depends on them).
std::uint32_t PawnHashCheck(const PlyRecord& record);

// The structure from the PawnHashTable, computed and stored on a miss; true on a hit.
bool ProbePawnStructure(const PlyRecord& record, const PawnAttackMaps& maps, PawnStructure* out);

// The structure computed without the table; a trace (may be null) receives every term.
void ComputePawnStructure(const PlyRecord& record, const PawnAttackMaps& maps, PawnStructure* out, EvalTrace* trace);

}  // namespace zeltomax
