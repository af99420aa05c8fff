#pragma once
// Starting a std::thread on a loaded machine: the system may refuse a thread for a moment
// (no resources just now) or the memory for its record may run out; a start that fails is
// tried again a little later before it counts as failed.

#include <thread>

#include "platform/thread.h"

namespace platform {

// Starts entry(argument) on `thread` (which must not hold a thread). A try that the system
// refuses or that throws std::bad_alloc is made again as retry_thread_start (thread.h) says.
// False when every try failed: `thread` then holds no thread and
// entry never runs. The hooks of thread.h (fail_next_thread_starts, throw_next_thread_starts)
// mark tries as failing here too; a marked refusal fails as the system's does.
bool start_std_thread(std::thread& thread, ThreadEntry entry, void* argument);

}  // namespace platform
