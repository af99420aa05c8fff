#pragma once
// Threads started with an explicit stack size, as a library starts its command and
// search threads. Every thread started here is remembered until it has ended and been
// joined, so that code unloading the module can wait for all of them.

#include <cstddef>
#include <cstdint>

namespace platform {

using ThreadEntry = void (*)(void* argument);

// A thread start that the system refuses for a moment, or whose record finds no memory, counts
// as failed only after THREAD_START_TRIES tries, THREAD_START_WAIT_MS apart (about 100 ms).
inline constexpr int THREAD_START_TRIES = 10;
inline constexpr std::uint32_t THREAD_START_WAIT_MS = 10;

// The wait between two tries of a thread start.
void wait_before_start_retry();

// Runs `attempt` until it returns true, as said above; an exception out of it is a failed try.
// False when every try failed.
template <class Attempt>
bool retry_thread_start(Attempt&& attempt) noexcept {
  for (int tries = 1;; ++tries) {
    try {
      if (attempt()) return true;
    } catch (...) {
    }
    if (tries == THREAD_START_TRIES) return false;
    wait_before_start_retry();
  }
}

// Starts entry(argument) on a new thread with at least `stackBytes` of stack.
// Returns false when the thread could not be started (entry then never runs).
bool start_thread(ThreadEntry entry, std::size_t stackBytes, void* argument);

// Waits until every thread started by start_thread has ended, including threads
// that those threads start meanwhile. Called on such a thread, it leaves that one out.
void join_started_threads();

// As join_started_threads, but gives up after `milliseconds`: false when threads other
// than the caller still run then (they are left running and are joined later).
bool join_started_threads_within(std::uint32_t milliseconds);

// Threads started and not yet joined (finished ones are joined lazily).
std::size_t started_thread_count();

// Test hook: while set, start_thread fails as when the system has no resources left.
void set_thread_start_failure(bool fail);
// Test hook: the next `count` calls of start_thread fail, the later ones start again.
void fail_next_thread_starts(int count);
// Test hook: the next `count` calls of start_thread throw std::bad_alloc, as when the memory
// for the thread's record runs out; the later ones start again.
void throw_next_thread_starts(int count);
// Test hook: runs on the starting thread before each wait between two tries (null: none), so that a
// test can put work of its own inside the time a start is retried.
void set_start_retry_hook(void (*hook)());
// Takes one start that the hooks above mark, for start_thread and for threads started without
// it (std::thread). True when that start is to fail; throws std::bad_alloc when it is to throw.
bool marked_thread_start_fails();

}  // namespace platform
