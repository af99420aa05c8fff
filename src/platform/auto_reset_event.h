#pragma once
// An event that lets one waiter through per signal and then resets itself, as a worker
// thread's wake-up: set by one thread, waited on with a time-out by another.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

class AutoResetEvent {
 public:
  explicit AutoResetEvent(bool signalled) : signalled_(signalled) {}
  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;

  enum class WaitResult { Signalled, TimedOut };

  // Signals the event; a signal that no one waits for stays until the next wait takes it.
  void Set();
  // Waits up to `milliseconds` for the signal and consumes it.
  WaitResult Wait(std::uint32_t milliseconds);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_;  // guarded by mutex_
};

}  // namespace platform
