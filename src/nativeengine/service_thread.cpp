#include "nativeengine/service_thread.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "engineapi/engine_thread.h"
#include "engineapi/message_channel.h"
#include "engineapi/waiting_answers.h"
#include "nativeengine/attacks.h"
#include "nativeengine/draw_test.h"
#include "nativeengine/engine_state.h"
#include "nativeengine/make_move.h"
#include "nativeengine/move_generation.h"
#include "nativeengine/ply_stack.h"
#include "nativeengine/search_output.h"
#include "nativeengine/search_request_queue.h"
#include "platform/module_object.h"
#include "platform/sleep.h"
#include "platform/tick_count.h"

namespace zeltomax {

std::atomic<std::uint8_t> ServiceExit{0};
std::atomic<std::uint8_t> ServiceRunning{0};

namespace {

// Searches begun: written by the search thread as one begins, read by the passes, which walk
// only the search they first looked at.
std::atomic<std::uint32_t> searchSerial{0};
// Passes under way: each counts itself from before it takes ServiceLock to its last message;
// the search thread waits for none to be left before its 6.
std::atomic<std::int32_t> passesUnderWay{0};

std::atomic<void (*)(ServiceStep)> stepHook{nullptr};

void Step(ServiceStep step) {
  if (void (*hook)(ServiceStep) = stepHook.load(std::memory_order_relaxed)) hook(step);
}

// ServiceLock as the search thread takes it, after the test hook (if any) has run.
engineapi::SpinLockGuard LockForSearch() {
  Step(ServiceStep::SEARCH_LOCKS);
  return engineapi::SpinLockGuard(ServiceLock());
}

// The conditions under which a pass reports on the search.
bool SearchReportable() {
  const std::uint32_t status = SearchStatus.load();
  return AbortSearch.load() == 0 && platform::read_word(SearchBusy) != 0 && (status & STATUS_SEARCHING) != 0 &&
         (status & STATUS_STOPPED) == 0 && platform::tick_count() - SearchStartTick.load() > SERVICE_QUIET_MS;
}

constexpr std::size_t SERVICE_THREAD_STACK = 0x2000;
constexpr std::uint32_t UNSET_PATH_ENTRY = 0xffffffff;  // MovePath entries not reached yet
constexpr int SCORE_BOUND = 28672;

// The service thread's own records, context and abort pair: only it (or a test standing in
// for it while it does not run) touches them.
PlyRecord serviceRecords[SERVICE_RECORDS];
SearchContext serviceContext;
std::uint8_t serviceAbortArea[100];

// The search writes its records while the service thread reads them: every value is read on
// its own, with an atomic load, and anything read is checked before it is played.
template <class T>
T Peek(const T& value) {
  return std::atomic_ref<T>(const_cast<T&>(value)).load(std::memory_order_relaxed);
}

// A copy of a live record, word by word: only the position and its keys, which a replay needs
// and which stay put while the record is searched; the search's working fields (window, moves,
// killers, counters) are written as it goes and stay zero in the copy.
void PeekRecord(const PlyRecord& source, PlyRecord& target) {
  static_assert(offsetof(PlyRecord, best) % sizeof(std::uint32_t) == 0);
  static_assert(offsetof(PlyRecord, pieceKey) % sizeof(std::uint32_t) == 0);
  static_assert(offsetof(PlyRecord, bestMove) % sizeof(std::uint32_t) == 0);
  std::memset(static_cast<void*>(&target), 0, sizeof target);
  const auto* from = reinterpret_cast<const std::uint32_t*>(&source);
  auto* to = reinterpret_cast<std::uint32_t*>(&target);
  const auto copy = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin / sizeof(std::uint32_t); i < end / sizeof(std::uint32_t); ++i) to[i] = Peek(from[i]);
  };
  copy(0, offsetof(PlyRecord, best));
  copy(offsetof(PlyRecord, pieceKey), offsetof(PlyRecord, bestMove));
}

bool PlayChecked(PlyRecord*& at, EngineMove move, ServiceLineRecord& line) {
  const EngineMove full = TestPseudoLegal(at, move & 0xffff);
  if (full == 0 || MakeAndTest(at, full) == ILLEGAL_POSITION) return false;
  ++at;
  line.AddMove(full);
  return true;
}

// The line from the root along the search's records to the first one that has a best
// move, with that move's score. Returns the private record the walk reached.
PlyRecord* WalkSearchLine(const PlyRecord* root, ServiceLineRecord& line) {
  PeekRecord(root[-1], serviceRecords[0]);
  PeekRecord(root[0], serviceRecords[1]);
  for (PlyRecord* copy : {&serviceRecords[0], &serviceRecords[1]}) {
    copy->context = &serviceContext;
    copy->abortFlag = serviceAbortArea;
    copy->listEnd = nullptr;
  }
  serviceRecords[1].noPoll = 0xff;
  serviceRecords[1].depth = 0x7f;
  serviceRecords[1].ply = 0;
  PlyRecord* at = &serviceRecords[1];
  const int rootSide = at->side;
  // The position after the root move as replayed here: the search's own record at ply 1 is
  // rewritten with every root move it takes up.
  const PlyRecord& afterRootMove = serviceRecords[2];
  for (int ply = 1; ply <= SERVICE_WALK_PLIES; ++ply) {
    const PlyRecord& live = root[ply];
    if (!PlayChecked(at, Peek(live.move), line)) break;
    const EngineMove best = Peek(live.bestMove);
    if (best == 0) continue;
    if (!PlayChecked(at, best, line)) break;
    const std::int32_t score = Peek(live.best);
    if (score > -32767 && Peek(live.alpha) + 1 < Peek(live.beta)) {
      std::int32_t s = Peek(live.side) != rootSide ? -score : score;
      const std::int32_t index = RootMoveIndex.load();
      const std::int32_t bonus = index >= 0 && index < 256 ? Peek(RootMoveBonus[index]) : 0;
      if (s + bonus >= -SCORE_BOUND && s + bonus <= SCORE_BOUND) s += bonus;
      line.AttachScore(ToOutputScore(ScaleForRepetition(s, afterRootMove)));
    }
    break;
  }
  return at;
}

// Nothing new: as long as the last line sent, no longer than the record, the same scores and
// the same first moves.
bool SameAsSent(const ServiceLineRecord& line, const ServiceLineRecord& sent, std::int32_t rememberedLength) {
  const auto& moves = line.annotated.pairs;
  const auto& scores = line.annotated.items;
  if (static_cast<std::int32_t>(moves.size()) != rememberedLength) return false;
  if (moves.size() > sent.annotated.pairs.size() || scores.size() != sent.annotated.items.size()) return false;
  if (!scores.empty() && !std::equal(std::begin(scores.back().values), std::end(scores.back().values),
                                     std::begin(sent.annotated.items.back().values)))
    return false;
  for (std::size_t i = 0; i < moves.size(); ++i)
    if (!(moves[i].move == sent.annotated.pairs[i].move)) return false;
  return true;
}

// The line to report: along the records while the first root move runs, else the move path.
// Whether the record is to be sent.
bool BuildServiceLine(ServiceState& state) {
  ServiceLineRecord& record = ServiceLine();
  const PlyRecord* root = MainSearchContext.root;
  if (root == nullptr) return false;
  const std::uint32_t progress = ProgressFlags.load();
  if ((progress & PROGRESS_FIRST_ROOT_MOVE) != 0 && (progress & PROGRESS_FAIL_HIGH) == 0) {
    ServiceLineRecord line;
    PlyRecord* at = WalkSearchLine(root, line);
    if (SameAsSent(line, record, state.rememberedLength)) return false;
    const auto length = static_cast<std::int32_t>(line.annotated.pairs.size());
    const std::int32_t depth = IterationDepth.load();
    const bool send = (!line.annotated.items.empty() && SearchServiceLength.load() >= length) ||
                      depth > SearchServiceDepth.load();
    if (!send) return false;
    state.rememberedLength = length;
    SearchServiceLength.store(length);
    SearchServiceDepth.store(depth);
    record.Reset();
    record.annotated = line.annotated;
    // Extended along the main hash as far as its moves hold up, to at most 30 moves.
    while (record.annotated.pairs.size() < SERVICE_LINE_MOVES) {
      const EngineMove hashed = ProbeHashMove(at);
      if (hashed == 0 || OpponentKingAttacked(at) != 0) break;
      if (!PlayChecked(at, hashed, record)) break;
    }
    return !record.annotated.pairs.empty();
  }
  state.rememberedLength = 0;
  record.Reset();
  for (std::size_t ply = 0; ply < SERVICE_LINE_MOVES; ++ply) {
    const EngineMove move = Peek(MainSearchContext.movePath[ply]);
    if (move == MOVE_PATH_END || move == UNSET_PATH_ENTRY) break;
    record.annotated.pairs.push_back({move == 0 ? engineapi::InterfaceMove{} : ToInterfaceMove(move), 0});
  }
  return !record.annotated.pairs.empty();
}

void RunServiceThread() {
  struct ClearsRunning {
    ~ClearsRunning() { ServiceRunning.store(0); }
  } clearsRunning;
  ServiceState state;
  try {
    ResetServiceRecords();
    while (ServiceExit.load() == 0) {
      try {
        RunServicePass(state);
      } catch (...) {
        // A pass that fails (no memory for its line) costs its own report only.
      }
      // A host that waits without sending still gets what waits for a thread, once one runs.
      engineapi::SendWaitingAnswers();
      ServiceEvent().Wait(SERVICE_WAIT_MS);
    }
  } catch (...) {
    // Nothing leaves the thread; the guard still clears ServiceRunning.
  }
}

}  // namespace

// Module objects: the service thread may still wait on them while the process exits.
namespace {
struct SignalledEvent : platform::AutoResetEvent {
  SignalledEvent() : platform::AutoResetEvent(true) {}
};
constinit platform::ModuleObject<SignalledEvent> serviceEvent;
constinit platform::ModuleObject<ServiceLineRecord> serviceLine;
}  // namespace

platform::AutoResetEvent& ServiceEvent() { return serviceEvent.get(); }

ServiceLineRecord& ServiceLine() { return serviceLine.get(); }

void ResetServiceRecords() {
  std::memset(static_cast<void*>(serviceRecords), 0, sizeof serviceRecords);
  for (PlyRecord& record : serviceRecords) record.noPoll = 0xff;
  std::memset(static_cast<void*>(&serviceContext), 0, sizeof serviceContext);
  // No key of the game before the root matches: no false repetition in the replays.
  serviceContext.keyHistory[0] = 0x80000000u;
  std::memset(serviceAbortArea, 0, sizeof serviceAbortArea);
}

void RunServicePass(ServiceState& state) {
  const std::uint32_t serial = searchSerial.load();
  if (!SearchReportable()) return;
  const bool wantsLine = (SearchRequests().RunningFlags() & REQUEST_SERVICE_LINE) != 0;
  // Counted before the lock: a search that ends after this pass has taken it waits for the pass.
  passesUnderWay.fetch_add(1);
  struct Counted {
    ~Counted() { passesUnderWay.fetch_sub(1); }
  } counted;
  bool sendLine = false;
  const HistoryStatisticsRecord* history = nullptr;
  {
    engineapi::SpinLockGuard guard(ServiceLock());
    // Since the look above the search may have ended, and the next one been set up.
    const bool sameSearch = searchSerial.load() == serial;
    Step(ServiceStep::PASS_CHECKS);
    if (!sameSearch || !SearchReportable()) return;
    if (wantsLine && BuildServiceLine(state) && (SearchStatus.load() & STATUS_STOPPED) == 0) {
      FillStatistics(ServiceLine().statistics);
      sendLine = true;
    }
    const std::uint32_t start = SearchStartTick.load();
    if (start != state.rememberedStart) {
      state.rememberedStart = start;
      state.passCount = 0;
    } else if (++state.passCount >= 3 && (state.passCount - 3) % 5 == 0) {
      history = PrepareHistoryStatistics();
    }
  }
  // Sent after the lock: the host may answer with a new game, which clears the tables under it.
  if (sendLine || history != nullptr) Step(ServiceStep::PASS_SENDS);
  if (sendLine) engineapi::SendRecord(ServiceLine());
  if (history != nullptr) engineapi::SendRecord(*history);
}

void BeginServicePasses() {
  // Under the lock: a pass that has compared the serial under it reads AbortSearch of the same
  // search, never the next one's.
  engineapi::SpinLockGuard guard = LockForSearch();
  searchSerial.fetch_add(1);
  AbortSearch.store(0);
}

void EndServicePasses() {
  {
    engineapi::SpinLockGuard guard = LockForSearch();
    AbortSearch.store(1);
  }
  while (passesUnderWay.load() != 0) {
    Step(ServiceStep::SEARCH_WAITS);
    platform::sleep_ms(1);
  }
}

bool StartServiceThread() {
  // Set before the thread runs, so that a stop that comes first finds it running and a leftover
  // exit request of an earlier thread does not end this one.
  ServiceExit.store(0);
  ServiceRunning.store(1);
  if (engineapi::StartEngineThread(SERVICE_THREAD_STACK, RunServiceThread)) return true;
  ServiceRunning.store(0);
  return false;
}

void SetServiceStepHook(void (*hook)(ServiceStep)) { stepHook.store(hook); }

void StopServiceThread() {
  AbortSearch.store(1);
  ServiceExit.store(1);
  ServiceEvent().Set();
  while (ServiceRunning.load() != 0) platform::sleep_ms(0);
}

}  // namespace zeltomax
