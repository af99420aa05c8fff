#include "nativeengine/search_request_queue.h"

#include "platform/module_object.h"
#include "nativeengine/engine_state.h"

namespace zeltomax {

using engineapi::SearchRequest;
using engineapi::SpinLockGuard;

namespace {

bool NoTimeLimit(const SearchRequest& request) { return (request.time.values[3] & NO_LIMIT_BITS) != 0; }

}  // namespace

void SearchRequestQueue::Enqueue(const SearchRequest& request) {
  auto queued = std::make_unique<QueuedRequest>();
  queued->request = request;
  queued->ponders = request.time.values[2] == 1;
  SpinLockGuard guard(lock_);
  queued_.push_back(std::move(queued));
}

void SearchRequestQueue::WithdrawNewest() {
  std::unique_ptr<QueuedRequest> dropped;
  SpinLockGuard guard(lock_);
  if (queued_.empty()) return;
  dropped = std::move(queued_.back());
  queued_.pop_back();
}

const SearchRequest* SearchRequestQueue::TakeNext() {
  SpinLockGuard guard(lock_);
  if (queued_.empty()) return nullptr;
  running_ = std::move(queued_.front());
  queued_.pop_front();
  // The mode words belong to the request being searched: set when it starts, not when it
  // is queued, so that a request sent behind a stop cannot undo the stop's abort.
  if (!running_->cancelled) {
    std::int32_t mode = running_->ponders ? MODE_PONDER : MODE_TIMED;
    if (NoTimeLimit(running_->request)) mode = MODE_NO_LIMIT;
    SearchMode.store(mode);
    ActiveSearchMode.store(mode);
  }
  return &running_->request;
}

void SearchRequestQueue::FinishRunning() {
  std::unique_ptr<QueuedRequest> done;
  SpinLockGuard guard(lock_);
  done = std::move(running_);
}

void SearchRequestQueue::CancelAll() {
  SpinLockGuard guard(lock_);
  for (auto& queued : queued_) queued->cancelled = true;
  if (running_) running_->cancelled = true;
  SearchMode.store(MODE_ABORT);
}

void SearchRequestQueue::EndPondering() {
  SpinLockGuard guard(lock_);
  for (auto& queued : queued_) queued->ponders = false;
  if (running_) {
    running_->ponders = false;
    if (!running_->cancelled) SearchMode.store(MODE_TIMED);
  }
}

bool SearchRequestQueue::RunningCancelled() const {
  SpinLockGuard guard(lock_);
  return running_ && running_->cancelled;
}

bool SearchRequestQueue::RunningPonders() const {
  SpinLockGuard guard(lock_);
  return running_ && running_->ponders;
}

std::int32_t SearchRequestQueue::RunningFlags() const {
  SpinLockGuard guard(lock_);
  return running_ ? running_->request.time.values[4] : 0;
}

bool SearchRequestQueue::RunningHasNoLimit() const {
  SpinLockGuard guard(lock_);
  return running_ && NoTimeLimit(running_->request);
}

bool SearchRequestQueue::HasRunning() const {
  SpinLockGuard guard(lock_);
  return running_ != nullptr;
}

std::size_t SearchRequestQueue::QueuedCount() const {
  SpinLockGuard guard(lock_);
  return queued_.size();
}

namespace {
constinit platform::ModuleObject<SearchRequestQueue> searchRequests;  // search threads may outlive the exit's static destructors
}  // namespace

SearchRequestQueue& SearchRequests() { return searchRequests.get(); }

void EnqueueSearchRequest(const SearchRequest& request) { SearchRequests().Enqueue(request); }

void MarkPonderingSearch() {
  if (!SearchRequests().RunningPonders()) return;
  SearchStatus.fetch_or(STATUS_PONDERING);
  ProgressFlags.fetch_or(PROGRESS_PONDERING);
}

void MarkUnlimitedSearch() {
  if (!SearchRequests().RunningHasNoLimit()) return;
  SearchStatus.fetch_or(STATUS_NO_LIMIT);
  ProgressFlags.fetch_or(PROGRESS_NO_LIMIT);
}

void EndPondering() { SearchRequests().EndPondering(); }

}  // namespace zeltomax
