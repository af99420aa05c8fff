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
// thread could not start, and the answers of commands 1 and 2 come in the order of the commands,
// each pair whole, but for one thing: open and close wait for no search, so they may answer before a
// search sent before them that waits behind an unfinished one, refused or not. The search threads
// take SearchBusy in the order of their commands. A search with no unfinished search ahead of it is
// owed at once: its 5 has a place in the lane from its command on. One behind an unfinished search
// answers its 5 after that search's end and what the lane owed when its turn came. A search's 6 takes
// a place in the lane as its work ends, with the searches refused behind it right after; a refused
// search with nothing unfinished ahead is owed at once, in the lane.
struct QueuedSearch {
  std::uint64_t ticket = 0;       // its place among the started searches; 0 until given
  std::uint64_t place = 0;        // its 5's place in the lane when nothing unfinished was ahead; else 0
  std::int32_t refusedAfter = 0;  // commands refused behind it, answered after its 6
};

struct SearchOrder {
  engineapi::SpinLock lock;  // guards all of it
  std::uint64_t nextTicket = 1;
  std::uint64_t turn = 1;  // the ticket of the search whose answers come next
  // The newest started search whose 6 has no place yet; refused searches queue behind it.
  QueuedSearch* newest = nullptr;
  // The tickets below this were given before the latest command 1, 2 or 3: only those searches can
  // keep an open from taking the library.
  std::uint64_t ticketsBeforeCommand = 1;
  engineapi::WaitingAnswerOrder answers;
};
constinit SearchOrder searchOrder;  // plain words only: search threads may outlive the static destructors

SpinLockGuard OrderGuard() { return SpinLockGuard(searchOrder.lock); }

// Host's thread, after each message: a thread for the lane, unless one drains it or is on its way.
// Without a thread it waits for the next library thread, or the next message's try.
void StartRefusedSearchAnswers() { searchOrder.answers.RetryAnswering(OrderGuard); }

// Any library thread: the lane, when no other thread drains it now.
void AnswerRefusedSearchesNow() { searchOrder.answers.AnswerUnlessAnswered(OrderGuard, OrderGuard); }

// Host's thread: a search command whose thread could not start. Never answered here: this thread
// may be inside the host's callback, holding the channel.
void RefuseSearch() {
  {
    SpinLockGuard guard(searchOrder.lock);
    QueuedSearch* const ahead = searchOrder.newest;
    if (!searchOrder.answers.AddLocked(ahead != nullptr ? &ahead->refusedAfter : nullptr, 1)) return;
  }
  searchOrder.answers.StartAnswering(OrderGuard);
}

// The places of open and close (the solver answers no hash size) in the order of what it owes.
std::uint64_t EnterCommand() {
  SpinLockGuard guard(searchOrder.lock);
  searchOrder.ticketsBeforeCommand = searchOrder.nextTicket;
  return searchOrder.answers.EnterPlaceLocked();
}

void AwaitCommandTurn(std::uint64_t turn) { searchOrder.answers.AwaitLane(turn, OrderGuard); }

void EndCommandTurn(std::uint64_t turn) { searchOrder.answers.EndTurn(turn, OrderGuard); }

// Host's thread: open and close would have answered at once, so a failed one is owed at once too,
// and its slot is free as theirs would have been.
bool FailCommand(std::uint64_t turn, const FailedCommand& failed) {
  WaitingAnswerOrder::Failure failure;
  {
    SpinLockGuard guard(searchOrder.lock);
    failure = searchOrder.answers.FailLocked(turn, failed, nullptr);
  }
  if (failure.startAnswering) searchOrder.answers.StartAnswering(OrderGuard);
  return false;
}

constexpr CommandTurns COMMAND_TURNS = {EnterCommand, AwaitCommandTurn, EndCommandTurn, FailCommand};

// Search thread: SearchBusy, once every search sent before this one has been answered, then what is
// owed before its 5: what comes before its place, or what the lane owed when its turn came.
void TakeSolverInTurn(const QueuedSearch& own) {
  for (;;) {
    if (platform::interlocked_exchange(SearchBusy, 1) == 0) {
      std::uint64_t mark = 0;
      {
        SpinLockGuard guard(searchOrder.lock);
        if (own.ticket != 0 && own.ticket == searchOrder.turn)
          mark = own.place != 0 ? own.place : searchOrder.answers.LaneEndLocked();
      }
      if (mark != 0) {
        searchOrder.answers.AwaitLane(mark, OrderGuard);
        return;
      }
      platform::interlocked_exchange(SearchBusy, 0);
    }
    platform::sleep_ms(10);
  }
}

// Holding the lock: refused searches no longer queue behind this one; those that did join the lane.
// True as WaitingAnswerOrder::AddLocked.
bool EndQueueLocked(QueuedSearch& own) {
  if (searchOrder.newest == &own) searchOrder.newest = nullptr;
  return searchOrder.answers.JoinLocked(own.refusedAfter, 0, nullptr);
}

// Search thread, its work done and holding SearchBusy: its 6 in its place, right before the searches
// refused behind it, so that nothing comes between them; those go out before the next search's 5.
// Without room in the lane it goes out once what is ready there is out, the refused ones after it.
void FinishInTurn(QueuedSearch& own) {
  // Where the refused ones behind it end: a search sent after they joined may already have a place
  // for its 5 there, and that one waits for SearchBusy.
  std::uint64_t six = 0, refusedEnd = 0;
  bool claimed = false;
  {
    SpinLockGuard guard(searchOrder.lock);
    six = searchOrder.answers.EnterPlaceLocked();
    if (six != 0) {
      claimed = EndQueueLocked(own);
      refusedEnd = searchOrder.answers.LaneEndLocked();
    }
  }
  if (claimed) searchOrder.answers.DrainLane(OrderGuard);
  if (six != 0)
    searchOrder.answers.AwaitLane(six, OrderGuard);
  else
    searchOrder.answers.SettleLane(OrderGuard);
  SendCoded(ANSWER_SEARCH_FINISHED);
  claimed = false;
  {
    SpinLockGuard guard(searchOrder.lock);
    if (six == 0) {
      claimed = EndQueueLocked(own);
      refusedEnd = searchOrder.answers.LaneEndLocked();
    }
    // Its 6 is out: it keeps no open from taking the library any more.
    ++searchOrder.turn;
  }
  searchOrder.answers.EndTurn(six, OrderGuard);
  if (claimed) searchOrder.answers.DrainLane(OrderGuard);
  searchOrder.answers.AwaitLane(refusedEnd, OrderGuard);
}

// One search, from its own copy of the request, answered in its turn.
void SolverSearchThread(const SearchRequest& request, QueuedSearch& queued);

// After the threads have ended at unload: nothing is owed to a host that is gone.
void ForgetWaitingAnswers() {
  SpinLockGuard guard(searchOrder.lock);
  searchOrder.answers.Reset();
  searchOrder.newest = nullptr;
}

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
    ForgetWaitingAnswers,
    StartRefusedSearchAnswers,
    AnswerRefusedSearchesNow,
    nullptr,
    0,  // the solver has no hash table: a hash-size command is not answered
    &COMMAND_TURNS,
};

// Refuses a second host, and a host that opens while a search sent before the open still runs or
// waits for its turn. The open runs in its turn: the searches sent after it answer their 5 only
// after its 2, so none of them touches the history while it is cleared.
bool TakeLibrary() {
  if (platform::read_word(InUseFlag) != 0) return false;
  {
    SpinLockGuard guard(searchOrder.lock);
    if (searchOrder.turn < searchOrder.ticketsBeforeCommand) return false;
  }
  if (platform::interlocked_exchange(InUseFlag, 1) != 0) return false;
  UseHeuristic = 0;
  std::memset(solverBoard.history, 0, sizeof solverBoard.history);
  return true;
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
      // With nothing unfinished ahead its 5 is owed at once: later commands answer after it.
      if (searchOrder.newest == nullptr) queued->place = searchOrder.answers.EnterPlaceLocked();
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
  searchOrder.answers.EndTurn(queued.place, OrderGuard);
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
  FinishInTurn(queued);
  platform::interlocked_exchange(SearchBusy, 0);
}

}  // namespace

}  // namespace kestrin
