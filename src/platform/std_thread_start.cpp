#include "platform/std_thread_start.h"

#include <system_error>

namespace platform {

namespace {

// One try, failing as std::thread fails: a refusal of the system is a std::system_error.
void start_once(std::thread& thread, ThreadEntry entry, void* argument) {
  if (marked_thread_start_fails())
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  thread = std::thread(entry, argument);
}

}  // namespace

bool start_std_thread(std::thread& thread, ThreadEntry entry, void* argument) {
  return retry_thread_start([&] {
    start_once(thread, entry, argument);
    return true;
  });
}

}  // namespace platform
