#include "nativeengine/search_request_queue.h"

#include <algorithm>
#include <atomic>
#include <iterator>

#include "engineapi/answer_records.h"
#include "engineapi/engine_thread.h"
#include "engineapi/message_channel.h"
#include "nativeengine/engine_state.h"
#include "nativeengine/root_setup.h"
#include "platform/module_object.h"
#include "platform/sleep.h"

namespace zeltomax {

using engineapi::SearchRequest;
using engineapi::SpinLockGuard;

namespace {

bool NoTimeLimit(const SearchRequest& request) { return (request.time.values[3] & NO_LIMIT_BITS) != 0; }

std::int32_t ModeOf(const QueuedRequest& queued) {
  if (NoTimeLimit(queued.request)) return MODE_NO_LIMIT;
  return queued.ponders ? MODE_PONDER : MODE_TIMED;
}

std::atomic<void (*)()> lockHook{nullptr};

}  // namespace

SpinLockGuard SearchRequestQueue::Guard() const {
  if (void (*hook)() = lockHook.load(std::memory_order_relaxed)) hook();
  return SpinLockGuard(lock_);
}

SearchRequestQueue::Admission SearchRequestQueue::Enqueue(const SearchRequest& request) noexcept {
  std::unique_ptr<QueuedRequest> queued;
  try {
    queued = std::make_unique<QueuedRequest>();
    queued->request = request;
    queued->ponders = request.time.values[2] == 1;
  } catch (...) {
    queued.reset();  // no memory for the copy: refused below
  }
  Admission admission = Admission::REFUSED;
  bool startAnswering = false;
  {
    SpinLockGuard guard = Guard();
    if (queued && queued_.size() >= MAX_WAITING_SEARCHES) {
      if (MakeRoomLocked(queued, startAnswering)) admission = Admission::HAS_THREAD;
    } else if (queued) {
      try {
        queued_.push_back(std::move(queued));
        admission = Admission::NEEDS_THREAD;
      } catch (...) {
        // No memory for the queue's entry: refused.
      }
    }
    if (admission == Admission::REFUSED) {
      ++refused_;
      startAnswering = RefuseLocked(1);
    }
  }
  if (startAnswering) StartAnswering();
  return admission;
}

bool SearchRequestQueue::MakeRoomLocked(std::unique_ptr<QueuedRequest>& queued, bool& startAnswering) {
  const auto newest = std::find_if(queued_.rbegin(), queued_.rend(),
                                   [](const std::unique_ptr<QueuedRequest>& waiting) { return waiting->cancelled; });
  if (newest == queued_.rend()) return false;
  const auto folded = std::prev(newest.base());
  // Its 5 and 6, and the answers that wait behind it, keep their turn.
  std::int32_t* ahead = folded != queued_.begin() ? &(*std::prev(folded))->refusedAfter : HeadGroupLocked();
  startAnswering = order_.JoinLocked((*folded)->refusedAfter, 1, ahead);
  // The new request waits last; moved into place without an allocation.
  std::rotate(folded, std::next(folded), queued_.end());
  queued_.back().swap(queued);
  return true;
}

std::int32_t* SearchRequestQueue::HeadGroupLocked() { return running_ ? &running_->refusedAfter : nullptr; }

std::int32_t* SearchRequestQueue::TailGroupLocked() {
  return queued_.empty() ? HeadGroupLocked() : &queued_.back()->refusedAfter;
}

bool SearchRequestQueue::RefuseLocked(std::int32_t count) { return order_.AddLocked(TailGroupLocked(), count); }

void SearchRequestQueue::StartAnswering() noexcept { order_.StartAnswering(Locker()); }

void SearchRequestQueue::ThreadNotStarted() noexcept {
  std::unique_ptr<QueuedRequest> dropped;
  bool startAnswering = false;
  {
    SpinLockGuard guard = Guard();
    if (queued_.empty()) return;
    dropped = std::move(queued_.back());
    queued_.pop_back();
    ++refused_;
    startAnswering = order_.JoinLocked(dropped->refusedAfter, 1, TailGroupLocked());
  }
  if (startAnswering) StartAnswering();
}

void SearchRequestQueue::RetryAnswers() noexcept { order_.RetryAnswering(Locker()); }

void SearchRequestQueue::AnswerWaiting() noexcept {
  // The look without the test hook: every library thread looks here as it starts and ends.
  order_.AnswerUnlessAnswered([this] { return SpinLockGuard(lock_); }, Locker());
}

std::uint64_t SearchRequestQueue::EnterCommand() noexcept {
  SpinLockGuard guard = Guard();
  return order_.EnterPlaceLocked();
}

void SearchRequestQueue::AwaitCommandTurn(std::uint64_t turn) { order_.AwaitLane(turn, Locker()); }

void SearchRequestQueue::EndCommandTurn(std::uint64_t turn) { order_.EndTurn(turn, Locker()); }

bool SearchRequestQueue::CommandFailed(std::uint64_t turn, const engineapi::FailedCommand& failed) noexcept {
  engineapi::WaitingAnswerOrder::Failure failure;
  {
    SpinLockGuard guard = Guard();
    // A command's thread waits for the engine, which the running request holds; it comes before
    // the requests that wait, which give way to it.
    failure = order_.FailLocked(turn, failed, running_ ? &running_->refusedAfter : nullptr);
  }
  if (failure.startAnswering) StartAnswering();
  return failure.keepsSlot;
}

std::uint64_t SearchRequestQueue::LaneMark() {
  SpinLockGuard guard = Guard();
  return order_.LaneEndLocked();
}

const SearchRequest* SearchRequestQueue::TakeNext(std::uint64_t laneMark) {
  for (;;) {
    order_.AwaitLane(laneMark, Locker());
    // A request cancelled at the head of the queue may have given its place up meanwhile: its 5
    // and 6 are owed at once and go out before this one's 5.
    order_.SettleLane(Locker());
    SpinLockGuard guard = Guard();
    if (!order_.ReadyLocked()) return TakeFrontLocked();
  }
}

const SearchRequest* SearchRequestQueue::TakeFrontLocked() {
  if (queued_.empty()) return nullptr;
  running_ = std::move(queued_.front());
  queued_.pop_front();
  // A move now sent for the last request does not reach this one.
  MoveNowPending.store(0);
  std::atomic_ref<int>(RootMoveCount).store(0, std::memory_order_relaxed);
  ReportedMoves.count.store(0);
  // The mode words belong to the request being searched: set when it starts, not when it
  // is queued, so that a request sent behind a stop cannot undo the stop's abort.
  if (!running_->cancelled) {
    SearchMode.store(ModeOf(*running_));
    ActiveSearchMode.store(ModeOf(*running_));
  }
  return &running_->request;
}

void SearchRequestQueue::SettleBeforeFinish() { order_.SettleLane(Locker()); }

void SearchRequestQueue::FinishRunning() {
  // Only this thread, holding SearchBusy, sets or clears the running request.
  QueuedRequest* const running = running_.get();
  if (running == nullptr) return;
  std::unique_ptr<QueuedRequest> done;  // freed outside the lock
  order_.Drain(running->refusedAfter, Locker(), [&] { done = std::move(running_); });
}

void SearchRequestQueue::CancelAll() {
  SpinLockGuard guard = Guard();
  for (auto& queued : queued_) queued->cancelled = true;
  if (running_) running_->cancelled = true;
  SearchMode.store(MODE_ABORT);
}

void SearchRequestQueue::EndPondering() {
  SpinLockGuard guard = Guard();
  for (auto& queued : queued_) queued->ponders = false;
  if (running_) {
    running_->ponders = false;
    if (!running_->cancelled && MoveNowPending.load() == 0) SearchMode.store(MODE_TIMED);
  }
}

void SearchRequestQueue::MoveNow() {
  SpinLockGuard guard = Guard();
  const int rootMoves = std::atomic_ref<int>(RootMoveCount).load(std::memory_order_relaxed);
  if (rootMoves < 2 && ReportedMoves.count.load() <= 0) return;
  MoveNowPending.store(1);
  SearchMode.store(MODE_ABORT);
}

bool SearchRequestQueue::BeginPass() {
  SpinLockGuard guard = Guard();
  if (!running_) return false;
  const bool ponders = running_->ponders;
  const bool noLimit = NoTimeLimit(running_->request);
  SearchStatus.store((ponders ? STATUS_PONDERING : 0) | (noLimit ? STATUS_NO_LIMIT : 0));
  ProgressFlags.fetch_or((ponders ? PROGRESS_PONDERING : 0) | (noLimit ? PROGRESS_NO_LIMIT : 0));
  if (running_->cancelled) return false;
  // A move now that came while the last pass was reported ends this pass at once.
  SearchMode.store(MoveNowPending.load() != 0 ? MODE_ABORT : ModeOf(*running_));
  ActiveSearchMode.store(ModeOf(*running_));
  return true;
}

bool SearchRequestQueue::RunningCancelled() const {
  SpinLockGuard guard = Guard();
  return running_ && running_->cancelled;
}

bool SearchRequestQueue::RunningPonders() const {
  SpinLockGuard guard = Guard();
  return running_ && running_->ponders;
}

std::int32_t SearchRequestQueue::RunningFlags() const {
  SpinLockGuard guard = Guard();
  return running_ ? running_->request.time.values[4] : 0;
}

bool SearchRequestQueue::HasRunning() const {
  SpinLockGuard guard = Guard();
  return running_ != nullptr;
}

std::size_t SearchRequestQueue::QueuedCount() const {
  SpinLockGuard guard = Guard();
  return queued_.size();
}

std::size_t SearchRequestQueue::RefusedCount() const {
  SpinLockGuard guard = Guard();
  return refused_;
}

namespace {
constinit platform::ModuleObject<SearchRequestQueue> searchRequests;  // search threads may outlive the exit's static destructors
}  // namespace

SearchRequestQueue& SearchRequests() { return searchRequests.get(); }

bool EnqueueSearchRequest(const SearchRequest& request) {
  return SearchRequests().Enqueue(request) != SearchRequestQueue::Admission::REFUSED;
}

void MarkPonderingSearch() {
  if (!SearchRequests().RunningPonders()) return;
  SearchStatus.fetch_or(STATUS_PONDERING);
  ProgressFlags.fetch_or(PROGRESS_PONDERING);
}

void EndPondering() { SearchRequests().EndPondering(); }

void SetQueueLockHook(void (*hook)()) { lockHook.store(hook); }

}  // namespace zeltomax
