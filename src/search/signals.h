#pragma once
// The stop and ponder flags that the UCI thread and every search thread share through
// one pointer. Each write is an atomic exchange, each read a plain atomic load, no lock.

#include <atomic>

namespace zelto {

struct Signals {
  // Every search thread ends its search as soon as it notices. Set by "stop", "quit", a
  // "ponderhit" after bStopOnPonderhit, and the main search when it stops its helpers.
  std::atomic<bool> bStop{false};
  // The running search is a ponder search: its own reasons to stop set bStopOnPonderhit instead.
  std::atomic<bool> ponder{false};
  // The search would have stopped but is pondering: the next "ponderhit" stops it.
  std::atomic<bool> bStopOnPonderhit{false};

  // A failing root line takes back the stop on ponderhit. Every search thread does so, often
  // when the flag is clear already: only a set flag is written, so that the line holding
  // bStop, which every thread reads at every node, stays shared.
  void clearStopOnPonderhit() {
    if (bStopOnPonderhit.load()) bStopOnPonderhit.exchange(false);
  }
};

}  // namespace zelto
