#pragma once
// Runs a scenario that may deadlock on a thread of its own: when it has not finished within
// the limit, the test process ends with a failure, since a deadlocked thread can be neither
// joined nor left behind while the process exits.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace engineapi::test {

inline void RunBounded(const char* scenario, std::chrono::seconds limit, std::function<void()> body) {
  struct Done {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
  };
  auto state = std::make_shared<Done>();
  std::thread runner([state, body = std::move(body)] {
    body();
    std::lock_guard lock(state->mutex);
    state->done = true;
    state->changed.notify_all();
  });
  std::unique_lock lock(state->mutex);
  if (!state->changed.wait_for(lock, limit, [&] { return state->done; })) {
    std::fprintf(stderr, "%s: not finished after %lld s, deadlocked\n", scenario, static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::_Exit(1);
  }
  lock.unlock();
  runner.join();
}

}  // namespace engineapi::test
