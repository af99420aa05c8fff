#pragma once
// The search requests that the host has sent and no search thread has finished: copies in
// order of arrival, each with its own cancel and ponder bits, and the one being searched; and
// the commands refused (beyond the waiting ones, or without a thread), each answered 5 and 6
// in its turn. One lock guards all of it; the running request's payload is read by its search
// thread without the lock, as nothing else writes it once it is queued.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "engineapi/command_records.h"
#include "engineapi/spin_lock.h"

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
  // Stands for refused commands with nothing ahead of them, answered on a library thread
  // (guarded); `flushing` once a thread has taken that on.
  bool placeholder = false;
  bool flushing = false;
};

class SearchRequestQueue {
 public:
  // Host's thread (command 4): a copy of the request joins the queue, and true: its thread is
  // to be started. With MAX_WAITING_SEARCHES waiting, false: it is refused, answered in its turn.
  bool Enqueue(const engineapi::SearchRequest& request);
  // Host's thread: the newest request's thread could not start. It is refused, answered in its
  // turn; when nothing is ahead of it, on a thread started for that, else by the next search
  // thread before its own request.
  void ThreadNotStarted();

  // Search thread, holding SearchBusy: the oldest request becomes the running one (null when
  // none is queued). When it is not cancelled, SearchMode and ActiveSearchMode take its mode.
  // First answers the refused commands that nothing was ahead of, or waits while another
  // thread does.
  const engineapi::SearchRequest* TakeNext();
  // Search thread, after its 6 and still holding SearchBusy: the refused commands behind the
  // running request are answered, then it is done.
  void FinishRunning();

  // Stop: every queued request and the running one are cancelled; SearchMode := 1.
  void CancelAll();
  // Ponder hit: no request ponders any more; SearchMode := 8 for a running request that
  // is not cancelled (a stop that came first keeps its abort).
  void EndPondering();
  // Search thread, as a move-now pass starts: from one look at the running request under the
  // lock, SearchStatus := 2 when it ponders | 4 without time limit, the same in ProgressFlags
  // (1 and 2), and unless it is cancelled SearchMode and ActiveSearchMode := its mode. A
  // ponder hit thus comes before all of it or after. False when the request is cancelled.
  bool BeginPass();

  bool RunningCancelled() const;
  bool RunningPonders() const;
  // t4 of the running request; 0 when none runs.
  std::int32_t RunningFlags() const;
  bool HasRunning() const;
  std::size_t QueuedCount() const;

 private:
  // True on the one thread that is to answer the placeholder's refused commands.
  bool ClaimPlaceholder();
  // The lock, taken after the test hook (if any) has run.
  engineapi::SpinLockGuard Guard() const;

  mutable engineapi::SpinLock lock_;
  std::deque<std::unique_ptr<QueuedRequest>> queued_;
  std::unique_ptr<QueuedRequest> running_;
};

// The library's queue.
SearchRequestQueue& SearchRequests();

// Test hook: runs on the thread that is about to take the queue's lock, just before it does,
// so that a test can put a command between any two of the queue's decisions. Null: none.
void SetQueueLockHook(void (*hook)());

// The queue's operations as the rest of the engine calls them.
bool EnqueueSearchRequest(const engineapi::SearchRequest& request);
// SearchStatus |= 2 and ProgressFlags |= 2 when the running request ponders.
void MarkPonderingSearch();
void EndPondering();

}  // namespace zeltomax
