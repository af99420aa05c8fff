#include "nativeengine/pending_frontend.h"

#include <atomic>

#include "engineapi/message_channel.h"
#include "nativeengine/engine_records.h"
#include "nativeengine/engine_state.h"
#include "nativeengine/engine_tablebases.h"
#include "nativeengine/ply_stack.h"
#include "nativeengine/root_setup.h"
#include "nativeengine/search_request_queue.h"
#include "nativeengine/service_thread.h"
#include "platform/tick_count.h"

namespace zeltomax {

std::atomic<std::uint32_t> SearchStartTick{0};
std::int32_t DrawScore = 0;
std::int32_t LineCount = 1;
std::int32_t LineMargin = 0;
std::int32_t LowerScoreBound = -32767;

void ResetSearchState() {
  SearchStatus.store(0);
  SearchStartTick.store(platform::tick_count());
  PonderHitTick.store(0);
  ProgressFlags.store(0);
  MarkPonderingSearch();
  if (SearchRequests().RunningCancelled()) SearchStatus.fetch_or(STATUS_STOPPED);
  // Also read by the move-now handler on the host's thread.
  std::atomic_ref<int>(RootMoveCount).store(0, std::memory_order_relaxed);
  MoveNowPending.store(0);
  IterationDepth.store(0);
  HistoryEnabled.store(0);
}

void ResetSearchCounters() {
  IterationDepth.store(0);
  SearchServiceLength.store(0);
  SearchServiceDepth.store(0);
  UpdateMaxTablebasePieces();
}

void AllocateTime(const engineapi::TimeControl&) {}
void SetupRootPosition() {}
void SetupRequestPosition(const engineapi::SearchPosition&) {}
void SetExcludedMoves(const engineapi::ExcludedMoves&) {}

void RunSearch() {
  // As for a root without moves: the final statistics only.
  engineapi::StatisticsRecord statistics;
  FillStatistics(statistics);
  engineapi::SendRecord(statistics);
}

void SendHistoryStatistics() {}

engineapi::ScoreRecord ToOutputScore(std::int32_t score) { return MakeScoreRecord(score * 100 / 224); }

std::int32_t ScaleForRepetition(std::int32_t score) { return score; }

void FillStatistics(engineapi::StatisticsRecord& record) {
  FillStatisticsRecord(record, TotalNodeCount(), platform::tick_count() - SearchStartTick.load(), TotalTablebaseHits());
}

}  // namespace zeltomax
