#include "problemsolver/solver_session.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "engineapi/answer_records.h"
#include "engineapi/engine_thread.h"
#include "engineapi/message_channel.h"
#include "engineapi/request_handler.h"
#include "engineapi/spin_lock.h"
#include "engineapi/waiting_answers.h"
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

// The order of what the host waits for: a search's 5 ... 6, the 5 and 6 of a search command whose
// thread could not start, and the answer of a failed command 1, 2 or 3 come in the order of the
// commands, each pair whole. The search threads take SearchBusy in the order of their commands; a
// refused command is answered right after the 6 of the search sent before it, or, with none
// unfinished ahead of it, among the first, which a thread of the library's own answers before any
// search's 5 (a failed command placed there while a search runs may come before its 6).
struct QueuedSearch {
  std::uint64_t ticket = 0;       // its place among the started searches; 0 until given
  std::int32_t refusedAfter = 0;  // commands refused behind it, answered after its 6
};

struct SearchOrder {
  engineapi::SpinLock lock;  // guards all of it
  std::uint64_t nextTicket = 1;
  std::uint64_t turn = 1;  // the ticket of the search whose answers come next
  // The newest started search that has not finished; refused commands queue behind it.
  QueuedSearch* newest = nullptr;
  // The group of the newest refused command, while its search has not finished.
  std::int32_t* newestRefused = nullptr;
  // What waits for a thread: refused commands with no unfinished search ahead of them (the
  // first), and where a failed command's answer waits.
  engineapi::WaitingAnswerOrder answers;
};
constinit SearchOrder searchOrder;  // plain words only: search threads may outlive the static destructors

SpinLockGuard OrderGuard() { return SpinLockGuard(searchOrder.lock); }

// Host's thread, after each message: a thread for the first, unless one answers them or is on its
// way. Without a thread they wait for the next search's thread, or the next message's try.
void StartRefusedSearchAnswers() { searchOrder.answers.RetryAnswering(OrderGuard); }

// Any library thread: the first, when no other thread answers them now.
void AnswerRefusedSearchesNow() { searchOrder.answers.AnswerUnlessAnswered(OrderGuard, OrderGuard); }

// Host's thread: a search command whose thread could not start. Never answered here: this thread
// may be inside the host's callback, holding the channel.
void RefuseSearch() {
  {
    SpinLockGuard guard(searchOrder.lock);
    std::int32_t& group =
        searchOrder.newest != nullptr ? searchOrder.newest->refusedAfter : searchOrder.answers.FirstLocked();
    ++group;
    searchOrder.newestRefused = &group;
    if (!searchOrder.answers.ClaimLocked(group)) return;
  }
  searchOrder.answers.StartAnswering(OrderGuard);
}

// Host's thread: a failed command's answer, after every refused command that waits now, before
// those refused later; among the first when none waits.
void PlaceCommandAnswer() {
  {
    SpinLockGuard guard(searchOrder.lock);
    std::int32_t* group = searchOrder.newestRefused;
    // A group counts its pairs until they are sent: an empty one's pairs and all before are out.
    if (group == nullptr || *group == 0) group = &searchOrder.answers.FirstLocked();
    if (!searchOrder.answers.PlaceLocked(*group)) return;
  }
  searchOrder.answers.StartAnswering(OrderGuard);
}

// Search thread: SearchBusy, once every search sent before this one has been answered, and the
// first.
void TakeSolverInTurn(const QueuedSearch& own) {
  for (;;) {
    if (platform::interlocked_exchange(SearchBusy, 1) == 0) {
      bool turn = false;
      {
        SpinLockGuard guard(searchOrder.lock);
        turn = own.ticket != 0 && own.ticket == searchOrder.turn;
      }
      if (turn) {
        searchOrder.answers.AnswerFirstBeforeOwn(OrderGuard);
        return;
      }
      platform::interlocked_exchange(SearchBusy, 0);
    }
    platform::sleep_ms(10);
  }
}

// Search thread, after its 6 and still holding SearchBusy: the first (a command's answer placed
// while it ran), the commands refused behind it, then the turn passes on.
void FinishTurn(QueuedSearch& own) {
  searchOrder.answers.AnswerFirstBeforeOwn(OrderGuard);
  searchOrder.answers.Drain(own.refusedAfter, OrderGuard, [&own] {
    if (searchOrder.newest == &own) searchOrder.newest = nullptr;
    if (searchOrder.newestRefused == &own.refusedAfter) searchOrder.newestRefused = nullptr;
    ++searchOrder.turn;
  });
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
    PlaceCommandAnswer,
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
