#include "nativeengine/search_request_queue.h"

#include <atomic>

#include "engineapi/answer_records.h"
#include "engineapi/engine_thread.h"
#include "engineapi/message_channel.h"
#include "nativeengine/engine_state.h"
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

bool SearchRequestQueue::Enqueue(const SearchRequest& request) {
  auto queued = std::make_unique<QueuedRequest>();
  queued->request = request;
  queued->ponders = request.time.values[2] == 1;
  SpinLockGuard guard = Guard();
  if (queued_.size() >= MAX_WAITING_SEARCHES) {
    ++queued_.back()->refusedAfter;
    return false;
  }
  queued_.push_back(std::move(queued));
  return true;
}

void SearchRequestQueue::ThreadNotStarted() {
  std::unique_ptr<QueuedRequest> dropped;
  {
    SpinLockGuard guard = Guard();
    if (queued_.empty()) return;
    dropped = std::move(queued_.back());
    queued_.pop_back();
    const std::int32_t refused = 1 + dropped->refusedAfter;
    if (!queued_.empty()) {
      queued_.back()->refusedAfter += refused;
      return;
    }
    if (running_) {
      running_->refusedAfter += refused;
      return;
    }
    // Nothing ahead: a placeholder stands as the running request, so that no search thread
    // answers before these, until a thread of the library's own has answered them. Never the
    // host's thread: it may be inside the callback, holding the channel.
    running_ = std::make_unique<QueuedRequest>();
    running_->cancelled = true;
    running_->placeholder = true;
    running_->refusedAfter = refused;
  }
  // Without a thread for that either, the next search thread answers them before its own.
  engineapi::StartEngineThread(engineapi::COMMAND_THREAD_STACK, [this] {
    if (ClaimPlaceholder()) FinishRunning();
  });
}

bool SearchRequestQueue::ClaimPlaceholder() {
  SpinLockGuard guard = Guard();
  if (!running_ || !running_->placeholder || running_->flushing) return false;
  running_->flushing = true;
  return true;
}

const SearchRequest* SearchRequestQueue::TakeNext() {
  for (;;) {
    if (ClaimPlaceholder()) {
      FinishRunning();
      continue;
    }
    {
      SpinLockGuard guard = Guard();
      if (!running_ || !running_->placeholder) {
        if (queued_.empty()) return nullptr;
        running_ = std::move(queued_.front());
        queued_.pop_front();
        // The mode words belong to the request being searched: set when it starts, not when it
        // is queued, so that a request sent behind a stop cannot undo the stop's abort.
        if (!running_->cancelled) {
          SearchMode.store(ModeOf(*running_));
          ActiveSearchMode.store(ModeOf(*running_));
        }
        return &running_->request;
      }
    }
    // Another thread answers the refused commands ahead.
    platform::sleep_ms(1);
  }
}

void SearchRequestQueue::FinishRunning() {
  for (;;) {
    std::unique_ptr<QueuedRequest> done;
    std::int32_t refused = 0;
    {
      SpinLockGuard guard = Guard();
      if (!running_) return;
      refused = running_->refusedAfter;
      running_->refusedAfter = 0;
      if (refused == 0) done = std::move(running_);
    }
    if (done) return;
    // Outside the lock: the host may answer them with commands of its own.
    for (; refused > 0; --refused) {
      engineapi::SendCoded(engineapi::ANSWER_SEARCH_STARTED);
      engineapi::SendCoded(engineapi::ANSWER_SEARCH_FINISHED);
    }
  }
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
    if (!running_->cancelled) SearchMode.store(MODE_TIMED);
  }
}

bool SearchRequestQueue::BeginPass() {
  SpinLockGuard guard = Guard();
  if (!running_) return false;
  const bool ponders = running_->ponders;
  const bool noLimit = NoTimeLimit(running_->request);
  SearchStatus.store((ponders ? STATUS_PONDERING : 0) | (noLimit ? STATUS_NO_LIMIT : 0));
  ProgressFlags.fetch_or((ponders ? PROGRESS_PONDERING : 0) | (noLimit ? PROGRESS_NO_LIMIT : 0));
  if (running_->cancelled) return false;
  SearchMode.store(ModeOf(*running_));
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

namespace {
constinit platform::ModuleObject<SearchRequestQueue> searchRequests;  // search threads may outlive the exit's static destructors
}  // namespace

SearchRequestQueue& SearchRequests() { return searchRequests.get(); }

bool EnqueueSearchRequest(const SearchRequest& request) { return SearchRequests().Enqueue(request); }

void MarkPonderingSearch() {
  if (!SearchRequests().RunningPonders()) return;
  SearchStatus.fetch_or(STATUS_PONDERING);
  ProgressFlags.fetch_or(PROGRESS_PONDERING);
}

void EndPondering() { SearchRequests().EndPondering(); }

void SetQueueLockHook(void (*hook)()) { lockHook.store(hook); }

}  // namespace zeltomax
