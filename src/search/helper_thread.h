#pragma once
// One extra search thread: its own position, evaluator and searcher over the shared
// transposition table. It parks between searches and runs the iterations of each search
// on its own copy of the root.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "chess/evaluator.h"
#include "chess/position.h"
#include "search/searcher.h"

namespace zelto {

class HelperThread {
 public:
  // Creates the helper's position (the start position), evaluator and searcher, which shares
  // the owner's table; start() then starts its thread.
  HelperThread(Searcher* owner, int index);
  // Tells the thread, if it started, to leave its loop and joins it.
  ~HelperThread();
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;

  // Starts the thread, trying again for a short while when the system refuses it; false when
  // it could not be started.
  bool start();
  // The worker hands the helper a search; the helper must be parked.
  void startSearching();
  // The worker waits until the helper's search has ended and it is parked again.
  void waitParked();

  std::mutex mutex;
  std::condition_variable condition;  // wakes the helper, and whoever waits for it to park
  std::uint8_t exit = 0;              // under mutex: the thread must leave its loop
  std::uint8_t searching = 0;         // under mutex: a search was handed over and has not ended
  const int index;                    // helpers that existed when this one was created
  Searcher* const owner;
  std::unique_ptr<Position> position;
  std::unique_ptr<Evaluator> evaluator;
  std::unique_ptr<Searcher> searcher;

 private:
  void idleLoop();
  std::thread thread;  // started last, joined first
};

// Copies the root position into a helper's position: board, sets, side to move, ply and the
// state records since the set-up, so that the helper sees repetitions against the game.
void copy_root_position(const Position& from, Position& to);

}  // namespace zelto
