#include "search/helper_thread.h"

#include <algorithm>
#include <memory>
#include <new>

#include "platform/std_thread_start.h"

namespace zelto {

HelperThread::HelperThread(Searcher* owner_, int index_)
    : index(index_),
      owner(owner_),
      position(std::make_unique<Position>()),
      evaluator(std::make_unique<Evaluator>(*position)),
      searcher(std::make_unique<Searcher>(position.get(), evaluator.get(), owner_->transTable)) {
  searcher->owner = this;
}

bool HelperThread::start() {
  return platform::start_std_thread(
      thread, [](void* self) { static_cast<HelperThread*>(self)->idleLoop(); }, this);
}

HelperThread::~HelperThread() {
  if (!thread.joinable()) return;
  {
    std::lock_guard lock(mutex);
    exit = 1;
  }
  condition.notify_all();
  thread.join();
}

void HelperThread::startSearching() {
  {
    std::lock_guard lock(mutex);
    searching = 1;
  }
  condition.notify_all();
}

void HelperThread::waitParked() {
  std::unique_lock lock(mutex);
  condition.wait(lock, [this] { return searching == 0; });
}

void HelperThread::idleLoop() {
  std::unique_lock lock(mutex);
  for (;;) {
    // Only the worker raises `searching` and only this thread lowers it, both under the
    // mutex: a hand-over that arrives before the thread waits is never lost.
    condition.wait(lock, [this] { return exit || searching; });
    if (exit) return;
    lock.unlock();
    if (searcher->zeroHistoryOnStart) {
      searcher->clearHistoryIfWritten();
      searcher->zeroHistoryOnStart = false;
    }
    searcher->iterativeDeepening();
    lock.lock();
    searching = 0;
    condition.notify_all();
  }
}

void copy_root_position(const Position& from, Position& to) {
  std::size_t moves = static_cast<std::size_t>(from.state - from.stateBase);
  to.state = to.stateBase;
  // Without memory for the game's records the helper takes the root's alone: it then misses
  // only repetitions of positions before the root.
  if (!to.reserveStates(moves)) moves = 0;
  std::copy(std::begin(from.board), std::end(from.board), to.board);
  std::copy(std::begin(from.byColour), std::end(from.byColour), to.byColour);
  std::copy(std::begin(from.byType), std::end(from.byType), to.byType);
  to.sideToMove = from.sideToMove;
  to.ply = from.ply;
  to.state = copy_states(from.state - moves, from.state + 1, to.stateBase) - 1;
}

void Searcher::setThreads(int n) {
  const std::size_t target = static_cast<std::size_t>(std::max(n, 1) - 1);
  while (helpers.size() > target) {
    delete helpers.back();
    helpers.pop_back();
    --helperCount;
  }
  // A helper that cannot be had (its thread refused for longer than a moment, or no memory
  // for it) ends the growth: the helpers that started search, and helperCount says how many.
  try {
    helpers.reserve(target);
    while (helpers.size() < target) {
      auto helper = std::make_unique<HelperThread>(this, static_cast<int>(helpers.size()));
      if (!helper->start()) return;
      helpers.push_back(helper.release());
      ++helperCount;
    }
  } catch (const std::bad_alloc&) {
  }
}

void Searcher::promoteThreadBestMoves(int lines) {
  // Other threads' first moves are read as they publish them; a stale one only changes the order.
  Move others[MAX_MOVES];
  int count = 0;
  const Searcher& main = owner ? *owner->owner : *this;
  if (owner) others[count++] = main.publishedBestMove.load(std::memory_order_relaxed);
  for (const HelperThread* h : main.helpers)
    if (h->searcher.get() != this && count < MAX_MOVES)
      others[count++] = h->searcher->publishedBestMove.load(std::memory_order_relaxed);

  std::size_t dest = static_cast<std::size_t>(lines) + 2;
  for (std::size_t i = dest + 1; i < rootMoves.size(); ++i) {
    if (std::find(others, others + count, rootMoves[i].move) == others + count) continue;
    std::rotate(rootMoves.begin() + static_cast<std::ptrdiff_t>(dest),
                rootMoves.begin() + static_cast<std::ptrdiff_t>(i),
                rootMoves.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    ++dest;
  }
}

}  // namespace zelto
