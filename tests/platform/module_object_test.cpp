/*
 * Tests objects built lazily on first get, and a registry of started threads. Each ModuleObject
 * builds one object shared by all threads. release_module_objects destroys what was built, newest
 * first, as the shared destroyed list records, and a later get builds afresh. start_thread
 * registers threads that join_started_threads waits for. A bounded join may give up and leave its
 * thread counted, and a started thread that joins all leaves itself out.
 */
#include "platform/module_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread.h"

namespace platform {
namespace {

// Destructors append here in order. Each test clears it first.
std::vector<std::string> destroyed;

struct Named {
  explicit Named(const char* n) : name(n) {}
  ~Named() { destroyed.push_back(name); }
  std::string name;
};
struct First : Named {
  First() : Named("first") {}
};
struct Second : Named {
  Second() : Named("second") {}
};
// Builds a First inside its own construction: the inner object is finished first.
constinit ModuleObject<First> first;
struct Outer : Named {
  Outer() : Named("outer") { first.get(); }
};
constinit ModuleObject<Second> second;
constinit ModuleObject<Outer> outer;

TEST(ModuleObject, BuiltOnceOnFirstUseAndReleasedNewestFirst) {
  destroyed.clear();
  std::vector<std::thread> threads;
  std::atomic<Second*> seen[4] = {};
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &second.get(); });
  for (std::thread& t : threads) t.join();
  for (auto& slot : seen) EXPECT_EQ(slot.load(), &second.get()) << "one object for every thread";
  outer.get();
  EXPECT_TRUE(destroyed.empty());
  release_module_objects();
  // Completion order was second, then first (finished inside Outer's constructor), then outer.
  // Release reverses it.
  EXPECT_EQ(destroyed, (std::vector<std::string>{"outer", "first", "second"}));
  release_module_objects();
  EXPECT_EQ(destroyed.size(), 3u) << "a released object is not destroyed twice";
  EXPECT_EQ(second.get().name, "second") << "built afresh after a release";
  // Leaves nothing built for later tests.
  release_module_objects();
}

std::atomic<bool> releaseThread{false};
std::atomic<int> joinedSelf{0};

void wait_for_release(void*) {
  while (!releaseThread.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void join_from_inside(void*) {
  join_started_threads();  // must not wait for itself
  joinedSelf = 1;
}

TEST(StartedThreads, BoundedJoinGivesUpOnAThreadThatRunsOn) {
  releaseThread = false;
  ASSERT_TRUE(start_thread(wait_for_release, 0, nullptr));
  // The thread runs until releaseThread is set, so a 30 ms join must give up.
  EXPECT_FALSE(join_started_threads_within(30));
  EXPECT_EQ(started_thread_count(), 1u) << "left running, still known";
  releaseThread = true;
  EXPECT_TRUE(join_started_threads_within(10000));
  EXPECT_EQ(started_thread_count(), 0u);
}

TEST(StartedThreads, AStartedThreadJoiningAllLeavesItselfOut) {
  joinedSelf = 0;
  ASSERT_TRUE(start_thread(join_from_inside, 0, nullptr));
  join_started_threads();
  EXPECT_EQ(joinedSelf.load(), 1);
}

}  // namespace
}  // namespace platform
