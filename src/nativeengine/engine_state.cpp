#include "nativeengine/engine_state.h"

#include "platform/sleep.h"

namespace zeltomax {

platform::InterlockedWord SearchBusy{0};
platform::InterlockedWord EngineReady{0};
std::int32_t TablesClean = 0;
std::int32_t NewGameDone = 0;
std::int32_t TablebasesOpen = 0;
std::int32_t MaxTablebasePieces = 0;
std::atomic<std::int32_t> NewGamePending{0};

std::atomic<std::uint32_t> ProgressFlags{0};
std::atomic<std::uint32_t> PonderHitTick{0};
std::atomic<std::uint8_t> AbortSearch{0};
std::atomic<std::int32_t> MoveNowPending{0};
ReportedMoveList ReportedMoves{};

bool TryTakeEngine() { return platform::interlocked_exchange(SearchBusy, 1) == 0; }

void TakeEngine() {
  while (!TryTakeEngine()) platform::sleep_ms(10);
}

void ReleaseEngine() { platform::interlocked_exchange(SearchBusy, 0); }

}  // namespace zeltomax
