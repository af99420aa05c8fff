/*
 * Defines the shared flags, counters and request settings with their starting values, and holds
 * the service and search-thread locks in module objects. It also implements the SearchBusy
 * ownership word. TryTakeEngine, TakeEngine and ReleaseEngine act only through interlocked
 * exchange on SearchBusy, so a thread owns the engine from a successful take until its release.
 */
#include "nativeengine/engine_state.h"

#include "platform/module_object.h"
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

std::atomic<std::uint32_t> SearchStartTick{0};
std::int32_t LineCount = 1;
std::int32_t LineMargin = 0;
std::int32_t LowerScoreBound = -32767;
ExcludedMoveList ExcludedRootMoves = {};
bool RootRefused = false;

std::atomic<std::int32_t> SearchServiceLength{0};
std::atomic<std::int32_t> SearchServiceDepth{0};

std::uint64_t SearchThreadHandle = 0;

namespace {
// Module objects: the service and search threads may still use them while the process exits.
constinit platform::ModuleObject<engineapi::SpinLock> serviceLock;
constinit platform::ModuleObject<engineapi::SectionLock> searchThreadLock;
}  // namespace

engineapi::SpinLock& ServiceLock() { return serviceLock.get(); }

engineapi::SectionLock& SearchThreadLock() { return searchThreadLock.get(); }

// The exchange returns the previous value. 0 means this call set the word and now owns the engine;
// 1 means another holder has it.
bool TryTakeEngine() { return platform::interlocked_exchange(SearchBusy, 1) == 0; }

// There is no timeout: the caller waits as long as the holder keeps the word.
void TakeEngine() {
  while (!TryTakeEngine()) platform::sleep_ms(10);
}

void ReleaseEngine() { platform::interlocked_exchange(SearchBusy, 0); }

}  // namespace zeltomax
