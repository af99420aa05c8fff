#pragma once
// The priority of the calling thread: a long search runs one step below normal so that
// the host's own threads stay responsive.

namespace platform {

// The calling thread one step below its normal level (the one it had before it was first
// lowered), however often it is called; does nothing where the system refuses.
void lower_current_thread_priority();

// Where the calling thread's level (a nice value, 19 the lowest) is read and set. A test puts a
// level of its own in place of the system's, so that the level asked for shows even where the
// process already runs at the lowest one.
struct ThreadLevelAccess {
  int (*read)();
  void (*write)(int level);
};
// Test hook: threads that lower their priority from now on use `access`; {} restores the system's.
void set_thread_level_access(ThreadLevelAccess access);

}  // namespace platform
