#pragma once
// The service thread: from start-up to unload it wakes every ServiceWaitMs and, while a search
// runs for long enough, reports the line the search is on (when the request asks for it) and
// the history statistics. It replays lines on private copies of the records.

#include <atomic>
#include <cstdint>

#include "nativeengine/engine_records.h"
#include "platform/auto_reset_event.h"

namespace zeltomax {

// The thread is asked to leave / runs: both written by StartServiceThread and StopServiceThread
// (holding SearchBusy) and by the thread itself.
extern std::atomic<std::uint8_t> ServiceExit;
extern std::atomic<std::uint8_t> ServiceRunning;
// Created signalled; signalled by StopServiceThread.
platform::AutoResetEvent& ServiceEvent();

// The line last sent (service thread only).
ServiceLineRecord& ServiceLine();

inline constexpr std::uint32_t SERVICE_WAIT_MS = 2000;
// No reports during the first part of a search.
inline constexpr std::uint32_t SERVICE_QUIET_MS = 1500;
inline constexpr int SERVICE_RECORDS = 64;
inline constexpr int SERVICE_WALK_PLIES = 59;
inline constexpr std::size_t SERVICE_LINE_MOVES = 30;

// What the thread remembers from pass to pass.
struct ServiceState {
  std::uint32_t passCount = 0;
  std::uint32_t rememberedStart = 0;  // SearchStartTick of the search the passes count for
  std::int32_t rememberedLength = 0;  // the length of the line last sent
};

// The private records and context of the replays, zeroed with the no-poll bytes set.
void ResetServiceRecords();
// One pass (without the wait). The thread runs it; tests call it as the thread would. It walks
// only the search it first looked at, and only while that one still runs.
void RunServicePass(ServiceState& state);

// Search thread, as its search begins: the passes from now on are about it (a new serial and
// AbortSearch := 0, both under ServiceLock, so that a pass's check under it sees one search whole).
void BeginServicePasses();
// Search thread, once its search has ended and before its 6: AbortSearch := 1 under
// ServiceLock, so that no pass begins to walk the ended search (whose records and keys the next
// request's set-up rewrites), and a pass under way is waited for, so that nothing it sends
// about the search comes after the 6.
void EndServicePasses();

// Test hook: runs on the thread that reaches `step`, so that a test can put another thread's
// work between two steps, or make a pass fail there. Null: none.
enum class ServiceStep {
  PASS_CHECKS,   // a pass holds ServiceLock and has compared the search with the one it looked at
  PASS_SENDS,    // a pass has let go of ServiceLock and is about to send what it built
  SEARCH_LOCKS,  // a search thread is about to take ServiceLock as its passes begin or end
  SEARCH_WAITS,  // a search thread waits for a pass under way before its 6
};
void SetServiceStepHook(void (*hook)(ServiceStep));

// Starts the thread (8 KB stack asked); false when it could not start.
bool StartServiceThread();
// Asks the thread to leave and waits until it has.
void StopServiceThread();

}  // namespace zeltomax
