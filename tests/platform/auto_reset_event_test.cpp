// The auto-reset event: created signalled or not, one wait per signal, time-outs.
#include "platform/auto_reset_event.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace platform {
namespace {

using Result = AutoResetEvent::WaitResult;

// A zero-millisecond Wait only polls. A Signalled result consumes the signal, and repeated Sets
// before a wait do not pile up.
TEST(AutoResetEvent, OneWaitPerSignal) {
  AutoResetEvent signalled(true);
  EXPECT_EQ(signalled.Wait(0), Result::Signalled) << "created signalled";
  EXPECT_EQ(signalled.Wait(0), Result::TimedOut) << "the wait reset it";
  signalled.Set();
  signalled.Set();
  EXPECT_EQ(signalled.Wait(0), Result::Signalled);
  EXPECT_EQ(signalled.Wait(0), Result::TimedOut) << "two signals before a wait count once";

  AutoResetEvent quiet(false);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(quiet.Wait(30), Result::TimedOut);
  // The 30 ms wait must really block; the 25 ms bound leaves 5 ms of slack for the clock.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
}

TEST(AutoResetEvent, ASignalFromAnotherThreadEndsTheWait) {
  AutoResetEvent event(false);
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    event.Set();
  });
  // The 10-second bound is far above the 20 ms delay, so Signalled shows the Set woke the waiter.
  EXPECT_EQ(event.Wait(10000), Result::Signalled);
  setter.join();
}

}  // namespace
}  // namespace platform
