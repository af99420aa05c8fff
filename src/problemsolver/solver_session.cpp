#include "problemsolver/solver_session.h"

#include <cstring>

#include "engineapi/answer_records.h"
#include "engineapi/engine_thread.h"
#include "engineapi/message_channel.h"
#include "engineapi/request_handler.h"
#include "platform/sleep.h"
#include "platform/thread_priority.h"
#include "platform/tick_count.h"
#include "problemsolver/host_reports.h"
#include "problemsolver/solver_board.h"
#include "problemsolver/solver_control.h"
#include "problemsolver/solver_driver.h"
#include "problemsolver/solver_options.h"

namespace kestrin {

using namespace engineapi;

platform::InterlockedWord SearchBusy{0};

namespace {

const LibraryDefinition LIBRARY = {
    "Kestrin team",
    "Kestrin 2.21",
    "chess problems: direct mates, selfmates and helpmates",
    "GER",
    {CmdOpen, CmdClose, CmdHashSize, StartSolverSearch, NoOpHandler, StopSolverSearch, NoOpHandler, NoOpHandler,
     nullptr, NoOpHandler, CmdOptionValues, nullptr, nullptr},
    OpenSessionThread,
    CloseSessionThread,
    IdleCommandThread,
    nullptr,
    nullptr,
    StopSolverWork,
    nullptr,
    nullptr,
};

// Refuses a second host, and a host that opens while a search still runs.
bool TakeLibrary() {
  if (platform::read_word(InUseFlag) != 0) return false;
  // Holding the search flag keeps a search from starting while the history is cleared.
  if (platform::interlocked_exchange(SearchBusy, 1) != 0) return false;
  const bool taken = platform::interlocked_exchange(InUseFlag, 1) == 0;
  if (taken) {
    UseHeuristic = 0;
    std::memset(solverBoard.history, 0, sizeof solverBoard.history);
  }
  platform::interlocked_exchange(SearchBusy, 0);
  return taken;
}

}  // namespace

const LibraryDefinition& KestrinLibrary() { return LIBRARY; }

void OpenSessionThread(const GuiSettings& settings) {
  LibraryChannel().InstallCallback(settings.connection.callback);
  try {
    if (!TakeLibrary()) SendStatus(STATUS_BUSY, 0);
  } catch (...) {
    SendStatus(STATUS_EXCEPTION, DETAIL_COMMAND_THREAD);
  }
  // Free before the answer, so that a host may send its next command as soon as it has it.
  platform::interlocked_exchange(CommandThreadBusy, 0);
  SendCoded(ANSWER_OPENED);
}

void CloseSessionThread() {
  if (platform::read_word(InUseFlag) != 0) platform::interlocked_exchange(InUseFlag, 0);
  platform::interlocked_exchange(CommandThreadBusy, 0);
  SendCoded(ANSWER_CLOSED);
}

// The solver has no hash table to resize.
void IdleCommandThread(const HashSizeCommand&) {}

void StartSolverSearch(void*, MessageRecord* payload) {
  if (!payload) return;
  StopFlag = 0;
  // The thread reads its own copy: the handler's payload object is rewritten by the next search.
  const auto& request = static_cast<const SearchRequest&>(*payload);
  if (!StartEngineThread(SEARCH_THREAD_STACK, [request] { SolverSearchThread(request); }))
    ReportFromEngineThread(STATUS_EXCEPTION, DETAIL_SEARCH_THREAD);
}

void StopSolverSearch(void*, MessageRecord*) { StopFlag = 1; }

void StopSolverWork() { StopFlag = 1; }

void SolverSearchThread(const SearchRequest& request) {
  while (platform::interlocked_exchange(SearchBusy, 1) != 0) platform::sleep_ms(10);
  SendCoded(ANSWER_SEARCH_STARTED);
  SearchStartTick = platform::tick_count64();
  try {
    ResetHostReports();
    InstallHostReports();
    ReadSolverOptions();
    const ProblemSpec problem = DecodeProblem(request.time);
    ProblemKind = problem.kind;
    ProblemLimit = problem.limit;
    CaptureOrderMask = problem.captureOrderMask;
    // A problem that is no chess position is answered with "search finished" alone.
    const bool valid = SetupSolverPosition(request.position) == SetupError::None;
    platform::lower_current_thread_priority();
    if (valid && !Stopped()) {
      ResetHostReports();
      SolveProblem();
    }
  } catch (...) {
    SendStatus(STATUS_EXCEPTION, DETAIL_SEARCH_THREAD);
  }
  SendCoded(ANSWER_SEARCH_FINISHED);
  platform::interlocked_exchange(SearchBusy, 0);
}

}  // namespace kestrin
