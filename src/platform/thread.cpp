#include "platform/thread.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <mutex>
#include <new>

#include "platform/module_object.h"
#include "platform/sleep.h"
#include "platform/tick_count.h"

namespace platform {

namespace {

// The requested size is what the original platform commits up front while it reserves
// far more; glibc's thread set-up and sanitizer frames need a larger floor here.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t MIN_STACK_BYTES = 1024 * 1024;
#else
constexpr std::size_t MIN_STACK_BYTES = 256 * 1024;
#endif

struct StartedThread {
  pthread_t handle{};
  ThreadEntry entry = nullptr;
  void* argument = nullptr;
  std::atomic<bool> finished{false};
  bool joining = false;  // join_started_threads waits on it; the lazy reaper leaves it alone
};

std::mutex registryMutex;
// std::list: entries stay put while their threads run. A module object: a module's load
// code may start threads before this file's initialisers run, and its unload code waits
// for them after the static destructors have run.
constinit ModuleObject<std::list<StartedThread>> registry;
std::list<StartedThread>& Registry() { return registry.get(); }
std::atomic<bool> failStarts{false};
std::atomic<int> failingStartsLeft{0};
std::atomic<int> throwingStartsLeft{0};
std::atomic<void (*)()> startRetryHook{nullptr};

// Takes one of the `left` starts that a test hook has marked, when any is left.
bool take_marked_start(std::atomic<int>& left) {
  for (int count = left.load(); count > 0;)
    if (left.compare_exchange_weak(count, count - 1)) return true;
  return false;
}

void* run_thread(void* raw) {
  auto* thread = static_cast<StartedThread*>(raw);
  thread->entry(thread->argument);
  thread->finished.store(true, std::memory_order_release);
  return nullptr;
}

// Joins the threads that have already ended; called with registryMutex held.
void reap_finished_locked() {
  std::list<StartedThread>& registry = Registry();
  for (auto it = registry.begin(); it != registry.end();) {
    if (!it->joining && it->finished.load(std::memory_order_acquire)) {
      pthread_join(it->handle, nullptr);
      it = registry.erase(it);
    } else {
      ++it;
    }
  }
}

// Threads other than the caller that have not been joined; called with registryMutex held.
std::size_t others_locked() {
  std::size_t count = 0;
  for (const StartedThread& thread : Registry()) count += pthread_equal(thread.handle, pthread_self()) ? 0 : 1;
  return count;
}

}  // namespace

bool start_thread(ThreadEntry entry, std::size_t stackBytes, void* argument) {
  if (marked_thread_start_fails()) return false;
  std::lock_guard lock(registryMutex);
  reap_finished_locked();
  std::list<StartedThread>& registry = Registry();
  StartedThread& thread = registry.emplace_back();
  thread.entry = entry;
  thread.argument = argument;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, std::max(stackBytes, MIN_STACK_BYTES));
  const int result = pthread_create(&thread.handle, &attributes, run_thread, &thread);
  pthread_attr_destroy(&attributes);
  if (result != 0) {
    registry.pop_back();
    return false;
  }
  return true;
}

void join_started_threads() {
  for (;;) {
    std::list<StartedThread>::iterator waited;
    {
      std::lock_guard lock(registryMutex);
      reap_finished_locked();
      std::list<StartedThread>& threads = Registry();
      // A started thread that ends the process must not wait for itself.
      waited = std::find_if(threads.begin(), threads.end(), [](const StartedThread& thread) {
        return !thread.joining && !pthread_equal(thread.handle, pthread_self());
      });
      if (waited == threads.end()) return;
      waited->joining = true;
    }
    // Joined outside the lock: the thread may still start threads of its own.
    pthread_join(waited->handle, nullptr);
    std::lock_guard lock(registryMutex);
    Registry().erase(waited);
  }
}

bool join_started_threads_within(std::uint32_t milliseconds) {
  const std::uint64_t start = tick_count64();
  for (;;) {
    {
      std::lock_guard lock(registryMutex);
      reap_finished_locked();
      if (others_locked() == 0) return true;
    }
    if (tick_count64() - start >= milliseconds) return false;
    sleep_ms(1);
  }
}

std::size_t started_thread_count() {
  std::lock_guard lock(registryMutex);
  reap_finished_locked();
  return Registry().size();
}

void wait_before_start_retry() {
  if (void (*hook)() = startRetryHook.load()) hook();
  sleep_ms(THREAD_START_WAIT_MS);
}

void set_start_retry_hook(void (*hook)()) { startRetryHook.store(hook); }

void set_thread_start_failure(bool fail) { failStarts.store(fail); }

void fail_next_thread_starts(int count) { failingStartsLeft.store(count); }

void throw_next_thread_starts(int count) { throwingStartsLeft.store(count); }

bool marked_thread_start_fails() {
  if (failStarts.load() || take_marked_start(failingStartsLeft)) return true;
  if (take_marked_start(throwingStartsLeft)) throw std::bad_alloc();
  return false;
}

}  // namespace platform
