#include "chess/evaluator.h"

#include "chess/position.h"

namespace zelto {

namespace {

// An entry's key before its first use; no material or pawn key is expected to equal it.
constexpr Key STAMP_KEY = 0x12345678abcdef01ULL;

MaterialEntry material_stamp() {
  MaterialEntry e{};
  e.key = STAMP_KEY;
  return e;
}

PawnEntry pawn_stamp() {
  PawnEntry e{};
  e.key = STAMP_KEY;
  e.kingCache[WHITE].kingSquare = SQ_NONE;
  e.kingCache[BLACK].kingSquare = SQ_NONE;
  return e;
}

}  // namespace

Evaluator::Evaluator(Position& pos) : position(&pos) {
  const PawnEntry pawnStamp = pawn_stamp();
  pawnTable.allocate(PAWN_TABLE_ENTRIES, sizeof(PawnEntry), &pawnStamp);
  const MaterialEntry materialStamp = material_stamp();
  materialTable.allocate(MATERIAL_TABLE_ENTRIES, sizeof(MaterialEntry), &materialStamp);
}

Evaluator::~Evaluator() {
  pawnTable.release();
  materialTable.release();
}

MaterialEntry* Evaluator::probeMaterial() {
  const Key key = position->state->materialKey;
  MaterialEntry* entry = materialTable.slot(key);
  materialEntry = entry;
  if (entry->key != key) {
    entry->key = key;
    evaluateMaterial(*entry);
  }
  return entry;
}

PawnEntry* Evaluator::probePawns() {
  const Key key = position->state->pawnKey;
  PawnEntry* entry = pawnTable.slot(key);
  pawnEntry = entry;
  if (entry->key != key) {
    entry->key = key;
    evaluatePawns(*entry);
  }
  return entry;
}

}  // namespace zelto
