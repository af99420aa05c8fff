#include "problemsolver/solver_session.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "engineapi/answer_records.h"
#include "engineapi/engine_thread.h"
#include "engineapi/message_channel.h"
#include "engineapi/request_handler.h"
#include "engineapi/spin_lock.h"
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

// The order of the answers to search commands: a search's 5 ... 6, and the 5 and 6 of a command
// whose thread could not start, come in the order of the commands, each pair whole. Every pair
// is sent by a thread that holds SearchBusy; the search threads take it in the order of their
// commands, and a refused command is answered right after the 6 of the search sent before it,
// or, with none unfinished ahead of it, by whichever thread takes SearchBusy next.
struct QueuedSearch {
  std::uint64_t ticket = 0;      // its place among the started searches; 0 until given
  std::int32_t refusedAfter = 0;  // commands refused behind it, answered after its 6
};

struct SearchOrder {
  engineapi::SpinLock lock;  // guards all of it
  std::uint64_t nextTicket = 1;
  std::uint64_t turn = 1;  // the ticket of the search whose answers come next
  // The newest started search that has not finished; refused commands queue behind it.
  QueuedSearch* newest = nullptr;
  // Refused commands with no unfinished search ahead of them.
  std::int32_t refusedAhead = 0;
  // A thread to answer them is started and has not yet taken them on.
  bool answererStarted = false;
};
constinit SearchOrder searchOrder;  // plain words only: search threads may outlive the static destructors

void AnswerRefused(std::int32_t count) {
  for (; count > 0; --count) {
    SendCoded(ANSWER_SEARCH_STARTED);
    SendCoded(ANSWER_SEARCH_FINISHED);
  }
}

// Holding SearchBusy: the refused commands that nothing is ahead of.
void AnswerRefusedAhead() {
  for (;;) {
    std::int32_t count = 0;
    {
      SpinLockGuard guard(searchOrder.lock);
      count = searchOrder.refusedAhead;
      searchOrder.refusedAhead = 0;
    }
    if (count == 0) return;
    // Outside the lock: the host may answer them with commands of its own.
    AnswerRefused(count);
  }
}

void RefusedSearchThread() {
  while (platform::interlocked_exchange(SearchBusy, 1) != 0) platform::sleep_ms(10);
  {
    SpinLockGuard guard(searchOrder.lock);
    searchOrder.answererStarted = false;
  }
  AnswerRefusedAhead();
  platform::interlocked_exchange(SearchBusy, 0);
}

// Host's thread: a thread for the refused commands that nothing is ahead of, unless one is on its
// way. Without a thread they wait for the next search's thread, or the next message's try.
void StartRefusedSearchAnswers() {
  {
    SpinLockGuard guard(searchOrder.lock);
    if (searchOrder.refusedAhead == 0 || searchOrder.answererStarted) return;
    searchOrder.answererStarted = true;
  }
  // One try: the host's next message tries again, and any library thread answers them meanwhile.
  if (TryStartEngineThread(COMMAND_THREAD_STACK, RefusedSearchThread)) return;
  SpinLockGuard guard(searchOrder.lock);
  searchOrder.answererStarted = false;
}

// Any library thread: the refused commands that nothing is ahead of, when the solver is free
// now. Never waits: whoever holds the solver answers them before its own turn.
void AnswerRefusedSearchesNow() {
  {
    SpinLockGuard guard(searchOrder.lock);
    if (searchOrder.refusedAhead == 0) return;  // the solver is taken only when something waits
  }
  if (platform::interlocked_exchange(SearchBusy, 1) != 0) return;
  AnswerRefusedAhead();
  platform::interlocked_exchange(SearchBusy, 0);
}

// Host's thread: a search command whose thread could not start. Never answered here: this thread
// may be inside the host's callback, holding the channel.
void RefuseSearch() {
  {
    SpinLockGuard guard(searchOrder.lock);
    if (searchOrder.newest != nullptr) {
      ++searchOrder.newest->refusedAfter;
      return;
    }
    ++searchOrder.refusedAhead;
  }
  StartRefusedSearchAnswers();
}

// Search thread: SearchBusy, once every search sent before this one has been answered.
void TakeSolverInTurn(const QueuedSearch& own) {
  for (;;) {
    if (platform::interlocked_exchange(SearchBusy, 1) == 0) {
      AnswerRefusedAhead();
      {
        SpinLockGuard guard(searchOrder.lock);
        if (own.ticket != 0 && own.ticket == searchOrder.turn) return;
      }
      platform::interlocked_exchange(SearchBusy, 0);
    }
    platform::sleep_ms(10);
  }
}

// Search thread, after its 6 and still holding SearchBusy: the commands refused behind it, then
// the turn passes on.
void FinishTurn(QueuedSearch& own) {
  for (;;) {
    std::int32_t count = 0;
    {
      SpinLockGuard guard(searchOrder.lock);
      count = own.refusedAfter;
      own.refusedAfter = 0;
      if (count == 0) {
        if (searchOrder.newest == &own) searchOrder.newest = nullptr;
        ++searchOrder.turn;
        return;
      }
    }
    AnswerRefused(count);
  }
}

// One search, from its own copy of the request, answered in its turn.
void SolverSearchThread(const SearchRequest& request, QueuedSearch& queued);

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
    StartRefusedSearchAnswers,
    AnswerRefusedSearchesNow,
    nullptr,
    0,  // the solver has no hash table: a hash-size command is not answered
};

// Refuses a second host, and a host that opens while a search still runs or waits for its turn.
bool TakeLibrary() {
  if (platform::read_word(InUseFlag) != 0) return false;
  // Holding the search flag keeps a search from starting while the history is cleared. A thread
  // that holds it with no search unfinished only looks for a turn that is not there: waited out.
  for (;;) {
    {
      SpinLockGuard guard(searchOrder.lock);
      if (searchOrder.turn != searchOrder.nextTicket) return false;
    }
    if (platform::interlocked_exchange(SearchBusy, 1) == 0) break;
    platform::sleep_ms(1);
  }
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
  try {
    auto queued = std::make_shared<QueuedSearch>();
    if (StartEngineThread(SEARCH_THREAD_STACK, [request, queued] { SolverSearchThread(request, *queued); })) {
      // Handlers run one at a time, so tickets follow the order of the commands.
      SpinLockGuard guard(searchOrder.lock);
      queued->ticket = searchOrder.nextTicket++;
      searchOrder.newest = queued.get();
      return;
    }
  } catch (...) {
    // No memory for the thread or the request's copy: as a thread the system refused.
  }
  RefuseSearch();
}

void StopSolverSearch(void*, MessageRecord*) { StopFlag = 1; }

void StopSolverWork() { StopFlag = 1; }

namespace {

void SolverSearchThread(const SearchRequest& request, QueuedSearch& queued) {
  TakeSolverInTurn(queued);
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
  FinishTurn(queued);
  platform::interlocked_exchange(SearchBusy, 0);
}

}  // namespace

}  // namespace kestrin
