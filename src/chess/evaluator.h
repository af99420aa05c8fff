#pragma once
// One search thread's evaluation context: bound to that thread's Position, with the
// private pawn and material tables that cache the slow parts of the evaluation.

#include <cstdint>

#include "chess/bitboard.h"
#include "chess/eval_hash_table.h"
#include "chess/material.h"
#include "chess/pawns.h"
#include "chess/score.h"
#include "chess/types.h"

namespace zelto {

class Position;

constexpr std::size_t PAWN_TABLE_ENTRIES = 32768;
constexpr std::size_t MATERIAL_TABLE_ENTRIES = 16384;

// Bits of the flags byte of evaluate().
constexpr std::uint8_t EVAL_QUIET = 0x20;  // the side to move attacks nothing and has no pawn about to queen
constexpr std::uint8_t EVAL_THREAT_OTHER_SIDE = 0x40;  // something threatens the side not to move
constexpr std::uint8_t EVAL_THREAT_SIDE_TO_MOVE = 0x80;

constexpr Bitboard LIGHT_SQUARES = 0x55aa55aa55aa55aaULL;

// The square in white's view of the board (ranks mirrored for black), for white-view tables.
template <int Us>
constexpr Square relative_square(Square s) {
  return Us == WHITE ? s : s ^ 7;
}

// One rank toward the colour's promotion rank.
template <int Us>
constexpr Bitboard forward(Bitboard b) {
  return Us == WHITE ? shift_up(b) : shift_down(b);
}

class Evaluator {
 public:
  // Allocates the pawn table, then the material table; a failed allocation ends the
  // program with exit code 1.
  explicit Evaluator(Position& pos);
  ~Evaluator();
  Evaluator(const Evaluator&) = delete;
  Evaluator& operator=(const Evaluator&) = delete;

  // The static evaluation of the bound position from white's side; threats receives the
  // two threat sums (white's, black's) and flags the EVAL_ bits. A full evaluation leaves
  // both sides' attack sets in `attacks`.
  void evaluate(int& score, int threats[2], std::uint8_t& flags);

  // Starts loading the bound position's material and pawn records into the cache, so that an
  // evaluation a little later does not wait for memory.
  void prefetchEntries() const;

  // The records of the bound position, computed when the slot holds another key.
  MaterialEntry* probeMaterial();
  PawnEntry* probePawns();

  // Fill every field of a record except its key (and the pawn entry's king cache).
  void evaluateMaterial(MaterialEntry& entry);
  void evaluatePawns(PawnEntry& entry);

  // Terms of the full evaluation, in the order evaluate() runs them.
  template <int Us>
  void kingShelter(int& pawnMg);
  void initAttackInfo();
  void evaluatePieces(Score& out, std::uint8_t& flags);
  template <int Us>
  void evalKnights(Score& acc);
  template <int Us>
  void evalBishops(Score& acc);
  template <int Us>
  void evalRooks(Score& acc);
  template <int Us>
  void evalQueens(Score& acc);
  template <int Us>
  void evalKingThreats(Score& acc, std::uint8_t& flags);
  template <int Us>
  void evalPassedPawns(int& mg, int& eg, std::uint8_t& flags);
  template <int Us>
  void kingDanger(int& sum, std::uint8_t& flags);
  int scaleFactor(int v);

  // Special endgame evaluators, from white's side.
  int evaluateKXK() const;
  int evaluateKPK(int strong) const;  // strong: the side with the pawn
  int evaluateKRKP() const;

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
