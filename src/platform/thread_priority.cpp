#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

void lower_current_thread_priority() {
  // On Linux the nice value is per thread when it is set by the thread's own id.
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  const int current = getpriority(PRIO_PROCESS, tid);
  if (current < 19) setpriority(PRIO_PROCESS, tid, current + 1);
}

}  // namespace platform
