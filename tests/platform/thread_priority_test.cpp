// The searching thread's priority: one step below the thread's normal level, however often a
// search asks for it (each move-now pass does).
#include "platform/thread_priority.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace {

int ThreadNice() { return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))); }

TEST(ThreadPriority, BelowNormalIsOneLevelHoweverOftenItIsSet) {
  // A thread of its own: the level stays with it.
  std::thread([] {
    const int normal = ThreadNice();
    for (int calls = 1; calls <= 4; ++calls) {
      platform::lower_current_thread_priority();
      EXPECT_EQ(ThreadNice(), std::min(normal + 1, 19)) << "after " << calls << " calls";
    }
  }).join();
}

}  // namespace
