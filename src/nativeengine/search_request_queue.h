#pragma once
// The search requests that the host has sent and no search thread has finished: copies in
// order of arrival, each with its own cancel and ponder bits, and the one being searched; and
// the commands refused (beyond the waiting ones, or without a thread or memory), each answered
// 5 and 6 in its turn. One lock guards all of it; the running request's payload is read by its
// search thread without the lock, as nothing else writes it once it is queued.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "engineapi/command_records.h"
#include "engineapi/spin_lock.h"
#include "engineapi/waiting_answers.h"

namespace zeltomax {

// t3 bits of a request without a time limit, and the request flags (t4) the front end reads.
inline constexpr std::int32_t NO_LIMIT_BITS = 0x16;
inline constexpr std::int32_t REQUEST_ROOT_SCORES = 0x10;
inline constexpr std::int32_t REQUEST_SERVICE_LINE = 0x20;
inline constexpr std::int32_t REQUEST_HISTORY = 0x400;
inline constexpr std::int32_t REQUEST_LINE_MARGIN = 0x10000;  // t5 is the line margin
inline constexpr std::int32_t REQUEST_LOWER_BOUND = 0x20000;  // t6 is the lower score bound

// Requests that wait for their threads, at most. A host sends one search at a time, or a few
// behind a stop; each waiting one holds a thread and its stack, which a flood of commands
// must not multiply in a 32-bit address space.
inline constexpr std::size_t MAX_WAITING_SEARCHES = 8;

struct QueuedRequest {
  engineapi::SearchRequest request;
  bool cancelled = false;  // guarded by the queue's lock
  bool ponders = false;    // guarded by the queue's lock; cleared by a ponder hit
  // Commands sent after this one and refused: answered 5 and 6 right after its 6 (guarded).
  std::int32_t refusedAfter = 0;
};

class SearchRequestQueue {
 public:
  enum class Admission {
    NEEDS_THREAD,  // queued: its thread is to be started
    HAS_THREAD,    // queued in the place of a cancelled request, whose thread serves it
    REFUSED,       // answered 5 and 6 without a search, in its turn
  };
  // Host's thread (command 4): a copy of the request joins the queue. With MAX_WAITING_SEARCHES
  // waiting, the newest cancelled one leaves the queue (it gets the same 5 and 6, in its turn)
  // and the new request takes its place at the back and its thread, so that a stop never costs
  // a live request; only when every waiting request is live is the new one refused. Without
  // memory for the copy it is refused too.
  Admission Enqueue(const engineapi::SearchRequest& request) noexcept;
  // Host's thread: the newest request's thread could not start. It is refused, answered in its
  // turn: after the request ahead of it, or, with nothing ahead, first.
  void ThreadNotStarted() noexcept;
  // Host's thread, after every message: refused commands with nothing ahead of them that no
  // thread answers yet get a thread of the library's own, never the host's own thread, which
  // may be inside the callback.
  void RetryAnswers() noexcept;
  // Any library thread, outside every lock: answers those refused commands itself, unless
  // another thread does so already. Never waits.
  void AnswerWaiting() noexcept;
  // Host's thread: the place of a command 1, 2 or 3 among the answers owed at once (its turn).
  std::uint64_t EnterCommand() noexcept;
  // Its thread: waits until what is owed before its turn is out; its answers then go out.
  void AwaitCommandTurn(std::uint64_t turn);
  void EndCommandTurn(std::uint64_t turn);
  // Host's thread: the command's thread could not start. Its thread would have waited for the
  // running request: the answer then comes right after the 6 of that request and the commands
  // refused behind it so far, and keeps the command slot until then (true); else it is owed at
  // once (false: the slot is free).
  bool CommandFailed(std::uint64_t turn, const engineapi::FailedCommand& failed) noexcept;

  // Search thread, having just taken SearchBusy: where the answers owed at once end now. They go
  // out before its request's 5.
  std::uint64_t LaneMark();
  // Search thread, holding SearchBusy: once what was owed at `laneMark` is out, the oldest request
  // becomes the running one (null when none is queued). When it is not cancelled, SearchMode and
  // ActiveSearchMode take its mode; the move-now state of the last request is dropped.
  const engineapi::SearchRequest* TakeNext(std::uint64_t laneMark = 0);
  // Search thread, before its 6: what is ready among the answers owed at once goes out first.
  void SettleBeforeFinish();
  // Search thread, after its 6 and still holding SearchBusy: the refused commands behind the
  // running request (and a failed command's answer among them) are answered, then it is done.
  void FinishRunning();

  // Stop: every queued request and the running one are cancelled; SearchMode := 1.
  void CancelAll();
  // Ponder hit: no request ponders any more; SearchMode := 8 for a running request that
  // is not cancelled (a stop or a move now that came first keeps its abort).
  void EndPondering();
  // Move now: unless the search has a single root move and reported nothing yet,
  // MoveNowPending := 1 and SearchMode := 1, which a ponder hit or a new pass keeps.
  void MoveNow();
  // Search thread, as a move-now pass starts: from one look at the running request under the
  // lock, SearchStatus := 2 when it ponders | 4 without time limit, the same in ProgressFlags
  // (1 and 2), and unless it is cancelled SearchMode and ActiveSearchMode := its mode, but
  // SearchMode := 1 when a move now came since the last pass ended. A ponder hit thus comes
  // before all of it or after. False when the request is cancelled.
  bool BeginPass();

  bool RunningCancelled() const;
  bool RunningPonders() const;
  // t4 of the running request; 0 when none runs.
  std::int32_t RunningFlags() const;
  bool HasRunning() const;
  std::size_t QueuedCount() const;
  // Search commands refused since load (no place, no thread or no memory for them).
  std::size_t RefusedCount() const;

 private:
  // Holding the lock: the group that answers with nothing waiting ahead of them join: behind the
  // running request, else (null) the lane, owed at once.
  std::int32_t* HeadGroupLocked();
  // Holding the lock: the group that the next refused command joins: behind the newest request.
  std::int32_t* TailGroupLocked();
  // Holding the lock: `count` refused commands behind the newest request, else in the lane. True
  // when the caller is to start the thread that drains the lane (WaitingAnswerOrder::AddLocked).
  bool RefuseLocked(std::int32_t count);
  // Holding the lock, every place taken: the newest cancelled request is answered as a refused
  // one behind the request ahead of it, and `queued` takes its place last (`queued` then holds
  // the cancelled copy, to be freed after the lock). False when every waiting request is live.
  // `startAnswering` as RefuseLocked answers.
  bool MakeRoomLocked(std::unique_ptr<QueuedRequest>& queued, bool& startAnswering);
  // Holding the lock: the oldest request becomes the running one (TakeNext).
  const engineapi::SearchRequest* TakeFrontLocked();
  // Starts that thread; without one, they wait for the next try.
  void StartAnswering() noexcept;
  // The lock, taken after the test hook (if any) has run.
  engineapi::SpinLockGuard Guard() const;
  // What takes it, for the order of waiting answers.
  auto Locker() const {
    return [this] { return Guard(); };
  }

  mutable engineapi::SpinLock lock_;
  std::deque<std::unique_ptr<QueuedRequest>> queued_;
  std::unique_ptr<QueuedRequest> running_;
  std::size_t refused_ = 0;
  // What is owed in the order of the commands where no request holds it up (the lane), and the
  // failed command's answer that waits behind the running request (guarded).
  engineapi::WaitingAnswerOrder order_;
};

// The library's queue.
SearchRequestQueue& SearchRequests();

// Test hook: runs on the thread that is about to take the queue's lock, just before it does,
// so that a test can put a command between any two of the queue's decisions. Null: none.
void SetQueueLockHook(void (*hook)());

// The queue's operations as the rest of the engine calls them. True when the request was queued.
bool EnqueueSearchRequest(const engineapi::SearchRequest& request);
// SearchStatus |= 2 and ProgressFlags |= 2 when the running request ponders.
void MarkPonderingSearch();
void EndPondering();

}  // namespace zeltomax
