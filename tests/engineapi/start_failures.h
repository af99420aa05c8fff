#pragma once
// The two ways a thread start fails in the libraries' tests: refused by the system, or throwing
// for want of memory. Each hook marks the next `count` starts.

#include "platform/thread.h"

namespace engineapi::test {

struct StartFailure {
  const char* how;
  void (*fail)(int count);
};
inline constexpr StartFailure START_FAILURES[] = {{"refused", platform::fail_next_thread_starts},
                                                  {"throwing", platform::throw_next_thread_starts}};
// More failing starts than any command tries.
inline constexpr int EVERY_TRY = 1000;

}  // namespace engineapi::test
