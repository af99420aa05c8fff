#pragma once
// Move-ordering tables of one search thread. The searcher owns them (it derives from
// HistoryTables); the move picker and the move-list fillers only read them.
//
// A move's key is (piece code on its from-square before the move) × 64 + to-square.

#include <cstdint>

#include "chess/types.h"

namespace zelto {

constexpr int HISTORY_KEYS = 16 * 64;

using HistoryTable = std::int32_t[HISTORY_KEYS];
using ContinuationTable = std::int32_t[HISTORY_KEYS][HISTORY_KEYS];  // [key of an earlier move][key of the move]
using CounterMoveTable = std::uint32_t[HISTORY_KEYS][2];
using FollowupMoveTable = std::uint32_t[HISTORY_KEYS];

constexpr int history_key(Piece moved, Square to) { return moved * 64 + to; }

class HistoryTables {
 public:
  HistoryTables();
  ~HistoryTables();
  HistoryTables(const HistoryTables&) = delete;
  HistoryTables& operator=(const HistoryTables&) = delete;

  // Zeroes every table.
  void clearHistory();
  // Zeroes every table unless nothing has written them since they were last zeroed.
  void clearHistoryIfWritten() {
    if (historyWritten) clearHistory();
  }

  HistoryTable* mainHistory[2];             // [0] side to move not in check, [1] in check
  ContinuationTable* contHistory[2];        // [0] by the previous move, [1] by the move two plies back
  CounterMoveTable* counterMoves;           // two answers per previous move
  FollowupMoveTable* followupMoves;         // one answer per move two plies back
  // Raised by every writer of the tables, lowered by clearHistory; the owning thread only.
  bool historyWritten = false;

 private:
  void* historyMemory_ = nullptr;  // main and continuation histories, one block
  void* movesMemory_ = nullptr;    // counter-moves and follow-up moves, one block
};

// Zeroed tables for move lists made outside a search (move text, tools): the order of
// their moves does not matter, only which moves there are.
const HistoryTables& empty_history();

}  // namespace zelto
