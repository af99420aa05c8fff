#include "nativeengine/search_history.h"

#include "nativeengine/move_ordering.h"
#include "nativeengine/search_state.h"

namespace zeltomax {

namespace {

constexpr std::uint32_t QUIET_ORDER_CEILING = 65024;
constexpr std::uint32_t HISTORY_HALVING_MARK = 0x80000000u;

// The depth as a weight: records below the horizon weigh nothing, and no depth a byte holds
// reaches 128, so an entry never passes the ceiling nor drops below zero.
std::uint32_t DepthWeight(const PlyRecord* record) { return record->depth > 0 ? static_cast<std::uint32_t>(record->depth) : 0; }

}  // namespace

void UpdateHistoryTable(const PlyRecord* record, EngineMove move) {
  // The service thread reads the table while the search runs: relaxed atomic stores.
  const int depth = record->depth;
  std::uint32_t& entry = HistoryTable[record->board[MoveFrom(move)]][move & 0xfff];
  const std::uint32_t raised = entry + static_cast<std::uint32_t>(depth * depth);
  Publish(entry, raised);
  if (raised < HISTORY_HALVING_MARK || record->noPoll != 0) return;
  for (auto& row : HistoryTable)
    for (std::uint32_t& value : row) Publish(value, value >> 1);
}

void RecordCutoffMove(PlyRecord* record, EngineMove move) {
  if (!IsQuietCutoffMove(move)) return;
  if (HistoryEnabled.load(std::memory_order_relaxed) != 0) UpdateHistoryTable(record, move);
  const auto word = static_cast<std::uint16_t>(move & 0xffff);
  if (word != record->killer1) {
    record->killer2 = record->killer1;
    record->killer1 = word;
  }
  std::uint32_t& entry = QuietOrderTable[record->board[MoveFrom(move)]][MoveTo(move)];
  entry += ((QUIET_ORDER_CEILING - entry) * DepthWeight(record)) >> 7;
}

void LowerQuietOrder(const PlyRecord* record, EngineMove move) {
  std::uint32_t& entry = QuietOrderTable[record->board[MoveFrom(move)]][MoveTo(move)];
  entry -= (entry * DepthWeight(record)) >> 7;
}

}  // namespace zeltomax
