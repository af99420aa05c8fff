/*
 * Scores each kind of move list for ordering, then hands the moves out one at a time. A scorer
 * fills the scores of the entries between two pointers, and PickBestMove then takes the highest
 * remaining entry and shrinks the list by one. A record's list runs from the previous record's
 * listEnd to its own, so record[-1] must exist. Scores compare as unsigned numbers, so a small
 * negative bonus ranks above every plain score.
 */
#include "nativeengine/move_ordering.h"

#include <cstring>

#include "nativeengine/static_exchange.h"

namespace zeltomax {

std::uint32_t QuietOrderTable[PIECE_CODES][64];
std::uint32_t HistoryTable[PIECE_CODES][4096];

namespace {

// MVV/LVA by PieceCode: the victim's value (an empty square counts as a pawn: en passant and
// plain promotions) and the attacker's.
constexpr std::int32_t VICTIM_VALUE[PIECE_CODES] = {14, 14, 14, 14, 18, 18, 20, 20, 22, 22, 30, 30, 32, 32};
constexpr std::int32_t ATTACKER_VALUE[PIECE_CODES] = {0, 0, -1, -1, -3, -3, -4, -4, -5, -5, -9, -9, -10, -10};

constexpr std::uint32_t SAFE_BONUS = static_cast<std::uint32_t>(-40);

std::uint32_t MvvLva(const PlyRecord& r, EngineMove move) {
  return static_cast<std::uint32_t>(VICTIM_VALUE[r.board[MoveTo(move)]] + ATTACKER_VALUE[r.board[MoveFrom(move)]]);
}

std::uint32_t QuietValue(const PlyRecord& r, EngineMove move) {
  return QuietOrderTable[r.board[MoveFrom(move)]][MoveTo(move)] + 0x100;
}

}  // namespace

void ClearHistory() { std::memset(HistoryTable, 0, sizeof HistoryTable); }

void ScoreQuiescenceCaptures(const PlyRecord* record, MoveListEntry* first, MoveListEntry* last) {
  // A capture that lands on the last move's arrival square keeps its full MVV/LVA value, while any
  // other loses one, so a recapture wins a tie.
  const int lastArrival = MoveTo(record->move);
  for (MoveListEntry* e = first; e < last; ++e)
    e->score = MvvLva(*record, e->move) - (MoveTo(e->move) != lastArrival ? 1 : 0);
}

void ScoreCaptures(const PlyRecord* record, MoveListEntry* first, MoveListEntry* last) {
  ScoreQuiescenceCaptures(record, first, last);
  for (MoveListEntry* e = first; e < last; ++e) {
    if (StaticExchange(record, e->move)) {
      // The unsigned wrap lifts a safe capture above every unsafe one and keeps their MVV/LVA
      // order: a value of 29 becomes 29 - 40, that is 0xFFFFFFF5.
      e->score += SAFE_BONUS;
      e->move |= MARK_SAFE_CAPTURE;
    }
  }
}

void ScoreEvasions(const PlyRecord* record, MoveListEntry* first, MoveListEntry* last) {
  const int checker = record->checker;
  for (MoveListEntry* e = first; e < last; ++e) {
    const bool safe = StaticExchange(record, e->move);
    // MVV/LVA stays below 0x100, so an unsafe capture of the checker ranks below every quiet
    // evasion, and a safe quiet evasion ranks below every safe capture.
    if (MoveTo(e->move) == checker) e->score = MvvLva(*record, e->move) + (safe ? SAFE_BONUS : 0);
    else e->score = QuietValue(*record, e->move) + (safe ? 0x70000000u : 0);
  }
}

void ScoreQuiets(const PlyRecord* record, MoveListEntry* first, MoveListEntry* last) {
  for (MoveListEntry* e = first; e < last; ++e) {
    // Only the low 16 bits are compared with the killers, so any higher bits of the entry are
    // ignored.
    const std::uint32_t word = e->move & 0xffff;
    if (word == record->killer1) {
      e->score = SAFE_BONUS;
      e->move |= MARK_KILLER1;
    } else if (word == record->killer2) {
      // Wraps to one below killer 1's score, so killer 2 comes right after it.
      e->score = static_cast<std::uint32_t>(-41);
      e->move |= MARK_KILLER2;
    } else {
      e->score = QuietValue(*record, e->move);
    }
  }
}

MoveListEntry* BestListEntry(const PlyRecord* record) {
  MoveListEntry* const first = record[-1].listEnd;
  MoveListEntry* const last = record->listEnd;
  if (first >= last) return nullptr;
  MoveListEntry* best = first;
  for (MoveListEntry* e = first + 1; e < last; ++e)
    if (e->score > best->score) best = e;
  return best;
}

EngineMove PickBestMove(PlyRecord* record) {
  MoveListEntry* const best = BestListEntry(record);
  if (best == nullptr) return 0;
  MoveListEntry* const last = record->listEnd;
  // Moving the last entry into the freed slot removes the pick in constant time but reorders the
  // remaining entries; when the best entry is already last, it is simply dropped.
  const EngineMove move = best->move;
  *best = last[-1];
  record->listEnd = last - 1;
  return move;
}

}  // namespace zeltomax
