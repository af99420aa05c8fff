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

// The level of the test's thread in place of the system's: the one the function last asked for.
thread_local int ownLevel = 0;
int ReadOwnLevel() { return ownLevel; }
void WriteOwnLevel(int level) { ownLevel = level; }

// Wherever the process runs, even at the lowest level already: from each start level the level
// asked for stays one below it, at most the lowest.
TEST(ThreadPriority, BelowNormalFromEveryStartLevel) {
  platform::set_thread_level_access({ReadOwnLevel, WriteOwnLevel});
  struct Case {
    int start, lowered;
  };
  const Case cases[] = {{-20, -19}, {0, 1}, {10, 11}, {17, 18}, {18, 19}, {19, 19}};
  for (const Case& c : cases) {
    std::thread([c] {
      ownLevel = c.start;
      for (int calls = 1; calls <= 4; ++calls) {
        platform::lower_current_thread_priority();
        EXPECT_EQ(ownLevel, c.lowered) << "from " << c.start << " after " << calls << " calls";
      }
    }).join();
  }
  platform::set_thread_level_access({});
}

}  // namespace
