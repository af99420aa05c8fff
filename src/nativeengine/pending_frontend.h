#pragma once
// Entry points and words of the request set-up, the search driver and the tablebases that the
// front end calls; the bodies here stand in until those parts are built. The search searches
// nothing (the host sees 5, the statistics and 6) and the external tablebase library is never found.

#include <atomic>
#include <cstdint>

#include "engineapi/answer_records.h"
#include "engineapi/command_records.h"
#include "engineapi/ref_string.h"
#include "nativeengine/search_state.h"

namespace zeltomax {

// ---- Words of the set-up and the driver (search thread writes; the service thread reads)

extern std::atomic<std::uint32_t> SearchStartTick;  // tick of the search's start
extern std::int32_t DrawScore;                      // search units
extern std::int32_t LineCount;                      // lines to report
extern std::int32_t LineMargin;                     // search units, 0 none
extern std::int32_t LowerScoreBound;                // search units, -32767 none

// ---- Request set-up

void ResetSearchState();
void ResetSearchCounters();
void AllocateTime(const engineapi::TimeControl& time);
void SetupRootPosition();
void SetupRequestPosition(const engineapi::SearchPosition& position);
void SetExcludedMoves(const engineapi::ExcludedMoves& excluded);

// ---- Search driver and output

void RunSearch();
void SendHistoryStatistics();
engineapi::ScoreRecord ToOutputScore(std::int32_t score);
std::int32_t ScaleForRepetition(std::int32_t score);
void FillStatistics(engineapi::StatisticsRecord& record);

}  // namespace zeltomax
