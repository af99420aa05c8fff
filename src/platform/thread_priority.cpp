#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace platform {

void lower_current_thread_priority() {
  // On Linux the nice value is per thread when it is set by the thread's own id.
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  thread_local const int normal = getpriority(PRIO_PROCESS, tid);
  setpriority(PRIO_PROCESS, tid, std::min(normal + 1, 19));
}

}  // namespace platform
