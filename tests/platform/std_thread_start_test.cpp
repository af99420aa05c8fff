// A std::thread start on a loaded machine: a try the system refuses, or that finds no memory,
// is made again for a while; a start that keeps failing is answered false, with no thread.
#include "platform/std_thread_start.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/thread.h"

namespace platform {
namespace {

std::atomic<int> runs{0};
void count_run(void* argument) {
  runs.fetch_add(1);
  static_cast<std::atomic<bool>*>(argument)->store(true);
}

TEST(StdThreadStart, FailedTriesAreMadeAgainForAWhile) {
  struct Case {
    const char* what;
    int refused, thrown;  // tries failing the one way or the other, in this order
    bool started;
  };
  const Case cases[] = {
      {"every try goes through", 0, 0, true},
      {"one refusal", 1, 0, true},
      {"one std::bad_alloc", 0, 1, true},
      {"failures up to the last try", (THREAD_START_TRIES - 1) / 2, THREAD_START_TRIES - 1 - (THREAD_START_TRIES - 1) / 2,
       true},
      {"refusals beyond the last try", THREAD_START_TRIES, 0, false},
      {"std::bad_alloc beyond the last try", 0, THREAD_START_TRIES, false},
      {"many refusals", 1000, 0, false},
  };
  for (const Case& c : cases) {
    runs.store(0);
    std::atomic<bool> ran{false};
    fail_next_thread_starts(c.refused);
    throw_next_thread_starts(c.thrown);
    std::thread thread;
    EXPECT_EQ(start_std_thread(thread, count_run, &ran), c.started) << c.what;
    fail_next_thread_starts(0);
    throw_next_thread_starts(0);
    EXPECT_EQ(thread.joinable(), c.started) << c.what;
    if (thread.joinable()) thread.join();
    EXPECT_EQ(ran.load(), c.started) << c.what;
    EXPECT_EQ(runs.load(), c.started ? 1 : 0) << c.what << ": the entry runs once, on the thread that started";
  }
}

TEST(StdThreadStart, ASystemWithoutThreadsStartsNone) {
  std::atomic<bool> ran{false};
  set_thread_start_failure(true);
  std::thread thread;
  EXPECT_FALSE(start_std_thread(thread, count_run, &ran));
  set_thread_start_failure(false);
  EXPECT_FALSE(thread.joinable());
  EXPECT_FALSE(ran.load());
  EXPECT_TRUE(start_std_thread(thread, count_run, &ran)) << "the system gives threads again";
  thread.join();
  EXPECT_TRUE(ran.load());
}

}  // namespace
}  // namespace platform
