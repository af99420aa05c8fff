#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace platform {

namespace {

constexpr int LOWEST_LEVEL = 19;

// On Linux the nice value is per thread when it is set by the thread's own id.
id_t own_thread_id() { return static_cast<id_t>(syscall(SYS_gettid)); }
int system_level() { return getpriority(PRIO_PROCESS, own_thread_id()); }
void set_system_level(int level) { setpriority(PRIO_PROCESS, own_thread_id(), level); }

std::atomic<int (*)()> readLevel{system_level};
std::atomic<void (*)(int)> writeLevel{set_system_level};

}  // namespace

void lower_current_thread_priority() {
  thread_local const int normal = readLevel.load()();
  writeLevel.load()(std::min(normal + 1, LOWEST_LEVEL));
}

void set_thread_level_access(ThreadLevelAccess access) {
  readLevel.store(access.read != nullptr ? access.read : system_level);
  writeLevel.store(access.write != nullptr ? access.write : set_system_level);
}

}  // namespace platform
