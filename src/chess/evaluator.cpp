#include "chess/evaluator.h"

#include <algorithm>
#include <cstdlib>

#include "chess/endgame.h"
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

namespace {

// The key goes in first; the entry is then filled for it on a miss.
template <typename Entry, typename Fill>
Entry* probe(const EvalHashTable<Entry>& table, Key key, Fill fill) {
  Entry* entry = table.slot(key);
  if (entry->key != key) {
    entry->key = key;
    fill(*entry);
  }
  return entry;
}

}  // namespace

MaterialEntry* Evaluator::probeMaterial() {
  return materialEntry =
             probe(materialTable, position->state->materialKey, [this](MaterialEntry& e) { evaluateMaterial(e); });
}

void Evaluator::prefetchEntries() const {
  const StateRecord* const st = position->state;
  const auto* material = reinterpret_cast<const char*>(materialTable.slot(st->materialKey));
  __builtin_prefetch(material);
  __builtin_prefetch(material + sizeof(MaterialEntry) - 1);
  // A pawn record spans four or five lines; an evaluation reads all of them.
  const auto* pawns = reinterpret_cast<const char*>(pawnTable.slot(st->pawnKey));
  for (std::size_t offset = 0; offset < sizeof(PawnEntry); offset += 64) __builtin_prefetch(pawns + offset);
  __builtin_prefetch(pawns + sizeof(PawnEntry) - 1);
}

PawnEntry* Evaluator::probePawns() {
  return pawnEntry = probe(pawnTable, position->state->pawnKey, [this](PawnEntry& e) { evaluatePawns(e); });
}

void Evaluator::evaluate(int& score, int threats[2], std::uint8_t& flags) {
  Position& pos = *position;
  threatSum[WHITE] = threatSum[BLACK] = 4;
  flags = 0;
  pos.updateCheckInfo();

  const MaterialEntry& me = *probeMaterial();
  const int mgMaterial = mg_value(me.score);
  int egMaterial = eg_value(me.score);

  if (me.endgameClass >= EG_KPK) {
    int v = 0;
    switch (me.endgameClass) {
      case EG_KXK: v = evaluateKXK(); break;
      case EG_DEAD_DRAW: v = 0; break;
      case EG_KPK: v = evaluateKPK(pos.pieces(WHITE, PAWN) ? WHITE : BLACK); break;
      default: v = evaluateKRKP(); break;
    }
    score = v;
    // A draw that has stood for a few moves is no longer worth a threat bonus.
    threats[WHITE] = threats[BLACK] = (v == 0 && pos.ply > 3) ? 0 : 20;
    return;
  }

  const PawnEntry& pe = *probePawns();
  int pawnMg = pe.scoreMg;
  const int pawnEg = pe.scoreEg;
  kingShelter<WHITE>(pawnMg);
  kingShelter<BLACK>(pawnMg);

  initAttackInfo();
  Score pieces = 0;
  evaluatePieces(pieces, flags);

  int passedMg = 0, passedEg = 0;
  if (pe.passed[WHITE]) evalPassedPawns<WHITE>(passedMg, passedEg, flags);
  if (pe.passed[BLACK]) evalPassedPawns<BLACK>(passedMg, passedEg, flags);

  // The race of passers matters most when few pieces are left to stop them.
  int egPassed = passedEg + pe.passedRace / (me.pieceWeight[WHITE] + 4 + me.pieceWeight[BLACK]);
  if (me.oppositeBishopsScale != 0 &&
      ((pos.pieces(WHITE, BISHOP) & LIGHT_SQUARES) != 0) != ((pos.pieces(BLACK, BISHOP) & LIGHT_SQUARES) != 0)) {
    egPassed = div64_round(egPassed * me.oppositeBishopsScale);
    egMaterial += me.oppositeBishopsBonus;
  }

  const int mg = div64_round(pawnMg * 54 + mg_value(pieces) * 62 + passedMg * 40) + mgMaterial;
  const int eg = div64_round(eg_value(pieces) * 85 + pawnEg * 43 + egPassed * 52) + egMaterial;

  // Kings apart and pawns on both wings make an endgame harder to hold; never flips its sign.
  const Square whiteKing = pos.kingSquare(WHITE), blackKing = pos.kingSquare(BLACK);
  const int complexity = std::abs(file_of(whiteKing) - file_of(blackKing)) + rank_of(whiteKing) - rank_of(blackKing) +
                         ((pos.occupied() & ~pos.byType[PAWN] & ~pos.byType[KING]) ? 17 : 0) + pe.complexity;
  const int egSign = (eg > 0) - (eg < 0);
  const int egAdjusted = eg + egSign * std::max(complexity, -std::abs(eg));

  const int phase = me.phase;
  int v = div64_round((64 - phase) * egAdjusted + phase * mg);

  // Queens that attack each other head for an exchange, so the endgame counts more.
  if ((attacks[WHITE][5] & pos.pieces(BLACK, QUEEN)) || (attacks[BLACK][5] & pos.pieces(WHITE, QUEEN)))
    v += (egAdjusted - mg) / 9;

  if (me.kingDangerWeight) {
    int danger = 0;
    kingDanger<WHITE>(danger, flags);
    kingDanger<BLACK>(danger, flags);
    const int product = me.kingDangerWeight * danger * 64;
    v += (product + (product >= 0 ? 2048 : -2048)) / 4096;
  }

  if (me.endgameClass != EG_NONE) v = scaleFactor(v);

  const int tempo = (std::min(threatSum[WHITE] + threatSum[BLACK], 200) + 64) >> 6;
  score = pos.sideToMove == WHITE ? v + tempo : v - tempo;
  for (int c = WHITE; c <= BLACK; ++c) threats[c] = std::min(threatSum[c], 1020) & ~3;

  const int us = pos.sideToMove;
  const bool quiet = !(attacks[us][0] & pos.byColour[us ^ 1]) && pos.state->epSquare == SQ_NONE &&
                     !(pos.pieces(us, PAWN) & RelativeRankMask[us][6]);
  if (quiet) flags |= EVAL_QUIET;
}

}  // namespace zelto
