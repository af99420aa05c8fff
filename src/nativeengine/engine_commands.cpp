#include "nativeengine/engine_commands.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "engineapi/answer_records.h"
#include "engineapi/engine_library.h"
#include "engineapi/engine_thread.h"
#include "engineapi/message_channel.h"
#include "engineapi/request_handler.h"
#include "engineapi/waiting_answers.h"
#include "nativeengine/bitbase.h"
#include "nativeengine/engine_options.h"
#include "nativeengine/engine_records.h"
#include "nativeengine/engine_setup.h"
#include "nativeengine/engine_state.h"
#include "nativeengine/engine_tablebases.h"
#include "nativeengine/hash_tables.h"
#include "nativeengine/host_callback.h"
#include "nativeengine/move_ordering.h"
#include "nativeengine/request_setup.h"
#include "nativeengine/search_driver.h"
#include "nativeengine/search_output.h"
#include "nativeengine/time_allocation.h"
#include "nativeengine/root_setup.h"
#include "nativeengine/search_request_queue.h"
#include "nativeengine/service_thread.h"
#include "platform/dialog.h"
#include "platform/sleep.h"
#include "platform/string_resources.h"
#include "platform/tick_count.h"

namespace zeltomax {

using namespace engineapi;

std::atomic<std::uint8_t> LibraryUnloading{0};

namespace {

constexpr int STARTUP_DIALOG = 101;

// Gives SearchBusy back when a command thread leaves, also by an exception.
struct EngineHold {
  EngineHold() { TakeEngine(); }
  ~EngineHold() { ReleaseEngine(); }
  EngineHold(const EngineHold&) = delete;
  EngineHold& operator=(const EngineHold&) = delete;
};

void SetReady(bool ready) {
  platform::interlocked_exchange(EngineReady, ready ? 1 : 0);
  platform::interlocked_exchange(InUseFlag, ready ? 1 : 0);
}

// The open's start of the service thread and the unload's stop come one after the other: a
// service thread started after the stop would run on, and the unload waits for every thread.
constinit SpinLock serviceStart;

// True when the service thread runs, or when the library is being unloaded and none is to run.
bool StartServiceUnlessUnloading() {
  SpinLockGuard guard(serviceStart);
  return LibraryUnloading.load() != 0 || StartServiceThread();
}

// Frees the command-thread flag before the answer, so that a host may send its next command
// as soon as it has the answer.
void ReleaseCommandThread() { platform::interlocked_exchange(CommandThreadBusy, 0); }

void ReadHeaderAndDeclare(const BytePair& incoming) {
  LastRequestHeader().ReadBlock(incoming.data, incoming.length);
  DeclareOptions();
}

void CompleteDescription(EngineDescription& description) {
  description.words[0] = platform::read_word(EngineReady) != 0 ? 1 : 0;
}

// After every host message: refused searches waiting for a thread to answer them get one.
void RetryRefusedAnswers() { SearchRequests().RetryAnswers(); }

// On any library thread: refused searches that wait are answered there, unless another does so.
void AnswerRefusedNow() { SearchRequests().AnswerWaiting(); }

// Commands 1, 2 and 3 answer in their turn in the queue's order of what is owed.
std::uint64_t EnterCommand() { return SearchRequests().EnterCommand(); }
void AwaitCommandTurn(std::uint64_t turn) { SearchRequests().AwaitCommandTurn(turn); }
void EndCommandTurn(std::uint64_t turn) { SearchRequests().EndCommandTurn(turn); }
bool CommandFailed(std::uint64_t turn, const FailedCommand& failed) {
  return SearchRequests().CommandFailed(turn, failed);
}

constexpr CommandTurns COMMAND_TURNS = {EnterCommand, AwaitCommandTurn, EndCommandTurn, CommandFailed};

const LibraryDefinition LIBRARY = {
    .author = "Zelto team",
    .engineName = "Zelto 13 SE",
    .credits = "native-interface chess engine",
    .country = "NED",
    .handlers = {CmdOpen, CmdClose, CmdHashSize, CmdSearch, NoOpHandler, CmdStop, CmdPonderHit, CmdMoveNow, nullptr,
                 CmdNewGame, zeltomax::CmdOptionValues, nullptr, nullptr},
    .openThread = StartupThread,
    .closeThread = UnloadThread,
    .hashSizeThread = HashResizeThread,
    .beforeDescribe = ReadHeaderAndDeclare,
    .completeDescription = CompleteDescription,
    .stopWork = StopEngineWork,
    .releaseAtUnload = ReleaseAtUnload,
    .afterMessage = RetryRefusedAnswers,
    .answerWaiting = AnswerRefusedNow,
    .resolveCallback = ResolveHostCallback,
    .hashSizeAnswer = ANSWER_HASH_SIZE_DONE,
    .commandTurns = &COMMAND_TURNS,
};

// No start-up, unload or hash-resize thread runs or waits for the engine. A failed command's answer
// that keeps the flag waits behind the running request, whose thread holds the engine until it has
// sent that answer: no search thread gets the engine meanwhile either way.
bool NoCommandThread() { return platform::read_word(CommandThreadBusy) == 0; }

// The engine for the search thread: it gives way to a start-up, unload or hash-resize thread
// that waits for it, and takes it before it looks at the queue. Returns where the answers owed at
// once end: taken before the second look, so that every command placed there has either finished
// its work (and needs the engine no more) or made this thread give way.
std::uint64_t TakeEngineForSearch() {
  for (;;) {
    if (NoCommandThread() && TryTakeEngine()) {
      const std::uint64_t laneMark = SearchRequests().LaneMark();
      if (NoCommandThread()) return laneMark;
      ReleaseEngine();
    }
    SendWaitingAnswers();  // meanwhile, what waits for a thread gets this one
    platform::sleep_ms(10);
  }
}

// Hundredths of a pawn from the host in search units (224 a pawn), truncated toward zero and
// held to the score range.
std::int32_t ToSearchUnits(std::int32_t hundredths) {
  const std::int64_t units = (std::int64_t{hundredths} * 224 + 50) / 100;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(units, -32767, 32767));
}

// The request set up and searched, unless it is cancelled meanwhile.
void SearchTakenRequest(const engineapi::SearchRequest& request) {
  const TimeControl& time = request.time;
  const std::int32_t flags = time.values[4];
  ClearOutputRecords((flags & REQUEST_ROOT_SCORES) != 0);
  if ((flags & REQUEST_HISTORY) != 0) StartHistoryStatistics();
  if (NewGamePending.exchange(0) != 0) NewGameWork();
  ApplyOptionValues();
  AllocateTime(time);
  SetupRequestPosition(request.position);
  SetExcludedMoves(request.excluded);
  LineCount = time.values[0] == 0 ? 1 : time.values[0];
  LineMargin = (flags & REQUEST_LINE_MARGIN) != 0 ? ToSearchUnits(time.values[5]) : 0;
  LowerScoreBound = (flags & REQUEST_LOWER_BOUND) != 0 ? ToSearchUnits(time.values[6]) : -32767;
  ResetSearchCounters();
  if (SearchRequests().RunningCancelled()) return;
  SearchStatus.fetch_or(STATUS_SEARCHING);
  TablesClean = 0;
  NewGameDone = 0;
  BeginServicePasses();
  RunSearch();
  SearchStatus.store(0);
  ReleaseSearchThreadHandle();
}

// What an exception leaves in a command thread of the ready engine is closed whole (the service
// thread, the tablebases, the tables), so that the next open starts clean; not ready even when
// that fails too.
void CloseAfterFailure() {
  try {
    StopServiceThread();
    ShutdownEngine();
  } catch (...) {
  }
  SetReady(false);
}

// A failed resize may have left a table missing: allocated again before a search. False when
// that fails too.
bool HashTablesForSearch() {
  if (HashTablesPresent()) return true;
  SpinLockGuard guard(ServiceLock());
  if (!AllocMainHash() || !AllocPawnHash()) return false;
  ClearMainHash();
  return true;
}

}  // namespace

const LibraryDefinition& ZeltomaxLibrary() { return LIBRARY; }

// ---- Handlers

void CmdSearch(void*, MessageRecord* payload) {
  if (payload == nullptr) return;
  // Refused, or served by a waiting thread: nothing to start.
  if (SearchRequests().Enqueue(static_cast<const engineapi::SearchRequest&>(*payload)) !=
      SearchRequestQueue::Admission::NEEDS_THREAD)
    return;
  // No request stays queued without a thread: one that cannot start, even tried again, is
  // answered 5 and 6 in its turn.
  if (!StartEngineThread(SEARCH_THREAD_STACK, SearchRequestThread)) SearchRequests().ThreadNotStarted();
}

void CmdStop(void*, MessageRecord*) {
  AbortSearch.store(1);
  SearchRequests().CancelAll();
}

void CmdPonderHit(void*, MessageRecord*) {
  EndPondering();
  PonderHitTick.store(platform::tick_count());
  ProgressFlags.fetch_or(PROGRESS_PONDER_HIT);
  if ((SearchStatus.load() & STATUS_TIME_UP) != 0) {
    ProgressFlags.fetch_or(PROGRESS_STOPPED_AT_PONDER_HIT);
    AbortSearch.store(1);
    SearchRequests().CancelAll();
  }
}

void CmdMoveNow(void*, MessageRecord*) { SearchRequests().MoveNow(); }

void CmdNewGame(void*, MessageRecord*) {
  if (platform::read_word(EngineReady) == 0) return;
  if (!TryTakeEngine()) {
    NewGamePending.store(1);
    return;
  }
  if (platform::read_word(EngineReady) != 0) NewGameWork();
  ReleaseEngine();
}

// ---- Shared work

void NewGameWork() {
  ClearTables();
  if (NewGameDone != 0) return;
  NewGameDone = 1;
  if (TablebaseLibraryInUse())
    TablebaseLibraryNewGame();
  else
    CloseTableFiles();
}

void ShutdownEngine() {
  if (platform::read_word(EngineReady) == 0) return;
  if (TablebasesOpen != 0) {
    TablebasesOpen = 0;
    if (TablebaseLibraryInUse())
      UnloadTablebaseLibrary();
    else
      ReleaseBuiltinTablebases();
  }
  {
    SpinLockGuard guard(ServiceLock());
    FreeEngineTables();
  }
  NewGamePending.store(0);
  SetReady(false);
}

std::intptr_t StartupDialogProc(platform::DialogHandle, std::uint32_t message, std::uintptr_t, std::intptr_t) {
  return message == platform::WM_INITDIALOG ? 1 : 0;
}

void ReleaseSearchThreadHandle() {
  SectionLock::Scope scope(SearchThreadLock());
  // The thread that was lowered ends with its request: forgetting the handle is all that is left.
  SearchThreadHandle = 0;
}

// ---- Threads

void StartupThread(const GuiSettings& settings) {
  {
    EngineHold hold;
    LibraryChannel().InstallCallback(ResolveHostCallback(settings.connection.callback));
    try {
      if (platform::read_word(EngineReady) != 0 || platform::interlocked_exchange(EngineReady, 1) != 0) {
        SendStatus(STATUS_BUSY, 0);
      } else {
        platform::interlocked_exchange(InUseFlag, 1);
        const std::uint64_t kilobytes = settings.hash.kilobytes;
        ComputeHashSizes(kilobytes > INT64_MAX ? INT64_MAX : static_cast<std::int64_t>(kilobytes));
        SetBitbaseFolder(engineapi::EnginesFolder());
        if (!InitEngineTables()) {
          SendStatus(STATUS_NO_TABLES, 0);
          ShutdownEngine();
        } else {
          TablesClean = 1;
          NewGameDone = 1;
          ClearTables();
          SetupRootPosition();
          MaxTablebasePieces = 0;
          ProbePieceLimit = 0;
          TablebasesOpen = 1;
          InstallBuiltinProbe();
          const platform::DialogHandle dialog = platform::create_dialog(
              static_cast<platform::ModuleHandle>(LibraryModule()), STARTUP_DIALOG, StartupDialogProc, 0);
          MaxTablebasePieces = LoadTablebaseLibrary(settings.connection.folder);
          if (!TablebaseLibraryInUse()) MaxTablebasePieces = InitBuiltinTablebases(settings.settings[0].text1);
          if (MaxTablebasePieces >= 3 && MaxTablebasePieces <= 6) ProbePieceLimit = MaxTablebasePieces - 2;
          if (dialog != nullptr) platform::destroy_window(dialog);
          // Without it the session has no service lines, history statistics or timed answers.
          if (!StartServiceUnlessUnloading()) SendStatus(STATUS_EXCEPTION, DETAIL_COMMAND_THREAD);
        }
      }
    } catch (...) {
      SendStatus(STATUS_EXCEPTION, DETAIL_COMMAND_THREAD);
    }
  }
  ReleaseCommandThread();
  SendCoded(ANSWER_OPENED);
}

void UnloadThread() {
  {
    EngineHold hold;
    try {
      StopServiceThread();
      ShutdownEngine();
    } catch (...) {
      SendStatus(STATUS_EXCEPTION, DETAIL_COMMAND_THREAD);
    }
  }
  ReleaseCommandThread();
  SendCoded(ANSWER_CLOSED);
}

void HashResizeThread(const HashSizeCommand& command) {
  {
    EngineHold hold;
    try {
      if (platform::read_word(EngineReady) != 0) {
        bool allocated = false;
        {
          SpinLockGuard guard(ServiceLock());
          const std::uint64_t kilobytes = command.hash.kilobytes;
          ComputeHashSizes(kilobytes > INT64_MAX ? INT64_MAX : static_cast<std::int64_t>(kilobytes));
          allocated = AllocMainHash() && AllocPawnHash();
        }
        if (!allocated) SendStatus(STATUS_NO_TABLES, 0);
      }
    } catch (...) {
      SendStatus(STATUS_EXCEPTION, DETAIL_COMMAND_THREAD);
      CloseAfterFailure();
    }
  }
  ReleaseCommandThread();
  SendCoded(ANSWER_HASH_SIZE_DONE);
}

void SearchRequestThread() {
  const std::uint64_t laneMark = TakeEngineForSearch();
  const engineapi::SearchRequest* request = SearchRequests().TakeNext(laneMark);
  if (request != nullptr) {
    ResetSearchState();
    // Before open and after close there are no tables to search on: 5 and 6 only.
    bool search = !SearchRequests().RunningCancelled() && platform::read_word(EngineReady) != 0;
    bool started = false;
    try {
      // Tables that cannot be allocated: status 7 first, as the resize answers it.
      if (search && !HashTablesForSearch()) {
        SendStatus(STATUS_NO_TABLES, 0);
        search = false;
      }
      SendCoded(ANSWER_SEARCH_STARTED);
      started = true;
      if (search) SearchTakenRequest(*request);
    } catch (...) {
      AbortSearch.store(1);
      SendStatus(STATUS_EXCEPTION, DETAIL_SEARCH_THREAD);
      if (!started) SendCoded(ANSWER_SEARCH_STARTED);
    }
    // Nothing of the service thread's about this search comes after its 6.
    EndServicePasses();
    // What fell due at once meanwhile goes out before its end, where no thread could send it yet.
    SearchRequests().SettleBeforeFinish();
    // Sent while the engine is still held: the next request's 5 cannot come before this 6, nor
    // before the 5 and 6 of the commands refused behind this one.
    SendCoded(ANSWER_SEARCH_FINISHED);
    SearchRequests().FinishRunning();
  }
  ReleaseEngine();
}

// ---- Unload

void StopEngineWork() {
  {
    SpinLockGuard guard(serviceStart);
    LibraryUnloading.store(1);
  }
  AbortSearch.store(1);
  SearchRequests().CancelAll();
  StopServiceThread();
}

void ReleaseAtUnload() {
  TakeEngine();
  ShutdownEngine();
  ReleaseEngine();
  // Loaded again in the same mapping (a host's loader may keep it), the library starts afresh.
  LibraryUnloading.store(0);
}

}  // namespace zeltomax
