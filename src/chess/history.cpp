/*
 * Allocates one search thread's move-ordering tables in two zeroed aligned blocks and points each
 * table pointer into them. clearHistory zeroes each block in one call, which works because the
 * tables lie back to back from mainHistory[0] and from counterMoves. empty_history builds one
 * read-only set on its first call.
 */
#include "chess/history.h"

#include <cstring>
#include <new>

#include "platform/aligned_memory.h"

namespace zelto {

namespace {
constexpr std::size_t HISTORY_BYTES = 2 * sizeof(HistoryTable) + 2 * sizeof(ContinuationTable);
constexpr std::size_t MOVES_BYTES = sizeof(CounterMoveTable) + sizeof(FollowupMoveTable);
// 2×1024×4 + 2×1024×1024×4 = 8396800 and 1024×2×4 + 1024×4 = 12288 bytes, so a change to
// HISTORY_KEYS or to the element types stops the build.
static_assert(HISTORY_BYTES == 8396800 && MOVES_BYTES == 12288);
}  // namespace

HistoryTables::HistoryTables() {
  auto* history = static_cast<unsigned char*>(platform::alloc_aligned_zeroed(HISTORY_BYTES, &historyMemory_));
  auto* moves = static_cast<unsigned char*>(platform::alloc_aligned_zeroed(MOVES_BYTES, &movesMemory_));
  // Either failure frees both blocks and throws std::bad_alloc, so no object is left half built.
  if (!history || !moves) {
    platform::free_aligned(historyMemory_);
    platform::free_aligned(movesMemory_);
    throw std::bad_alloc();
  }
  // The continuation histories are read at scattered rows on every quiet move.
  platform::advise_huge_pages(historyMemory_, HISTORY_BYTES + 63);
  mainHistory[0] = reinterpret_cast<HistoryTable*>(history);
  mainHistory[1] = reinterpret_cast<HistoryTable*>(history + sizeof(HistoryTable));
  contHistory[0] = reinterpret_cast<ContinuationTable*>(history + 2 * sizeof(HistoryTable));
  contHistory[1] = reinterpret_cast<ContinuationTable*>(history + 2 * sizeof(HistoryTable) + sizeof(ContinuationTable));
  counterMoves = reinterpret_cast<CounterMoveTable*>(moves);
  followupMoves = reinterpret_cast<FollowupMoveTable*>(moves + sizeof(CounterMoveTable));
}

HistoryTables::~HistoryTables() {
  platform::free_aligned(historyMemory_);
  platform::free_aligned(movesMemory_);
}

void HistoryTables::clearHistory() {
  std::memset(mainHistory[0], 0, HISTORY_BYTES);
  std::memset(counterMoves, 0, MOVES_BYTES);
  historyWritten = false;
}

const HistoryTables& empty_history() {
  static const HistoryTables tables;
  return tables;
}

}  // namespace zelto
