#pragma once
// The priority of the calling thread: a long search runs one step below normal so that
// the host's own threads stay responsive.

namespace platform {

// The calling thread one step below its normal level (the one it had before it was first
// lowered), however often it is called; does nothing where the system refuses.
void lower_current_thread_priority();

}  // namespace platform
