#pragma once
// One search thread's evaluation context: bound to that thread's Position, with the
// private pawn and material tables that cache the slow parts of the evaluation.

#include <cstdint>

#include "chess/eval_hash_table.h"
#include "chess/material.h"
#include "chess/pawns.h"
#include "chess/score.h"
#include "chess/types.h"

namespace zelto {

class Position;

constexpr std::size_t PAWN_TABLE_ENTRIES = 32768;
constexpr std::size_t MATERIAL_TABLE_ENTRIES = 16384;

class Evaluator {
 public:
  // Allocates the pawn table, then the material table; a failed allocation ends the
  // program with exit code 1.
  explicit Evaluator(Position& pos);
  ~Evaluator();
  Evaluator(const Evaluator&) = delete;
  Evaluator& operator=(const Evaluator&) = delete;

  // The records of the bound position, computed when the slot holds another key.
  MaterialEntry* probeMaterial();
  PawnEntry* probePawns();

  // Fill every field of a record except its key (and the pawn entry's king cache).
  void evaluateMaterial(MaterialEntry& entry);
  void evaluatePawns(PawnEntry& entry);

  Bitboard mobilityArea[2] = {};
  // Per side: [0] all attacks, [1] pawns, [2] knights, [3] bishops, [4] rooks, [5] queens,
  // [6] king, [7] squares attacked at least twice.
  Bitboard attacks[2][8] = {};
  Bitboard queenThreatSquares[2] = {};
  Bitboard kingRing[2] = {};
  std::uint16_t kingAttackWeight[2] = {};  // [0] white's pieces on the black king ring, [1] black's
  std::uint8_t kingAdjacentHits[2] = {};
  std::uint8_t kingAttackers[2] = {};
  std::int32_t threatSum[2] = {};
  MaterialEntry* materialEntry = nullptr;
  PawnEntry* pawnEntry = nullptr;
  Position* position;
  EvalHashTable<PawnEntry> pawnTable;
  EvalHashTable<MaterialEntry> materialTable;
};

}  // namespace zelto
