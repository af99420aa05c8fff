#pragma once
// The priority of the calling thread: a long search runs one step below normal so that
// the host's own threads stay responsive.

namespace platform {

// One step below normal for the calling thread only; does nothing where the system refuses.
void lower_current_thread_priority();

}  // namespace platform
