#include "platform/std_thread_start.h"

#include <new>
#include <system_error>

#include "platform/sleep.h"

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
  for (int retry = 0;; ++retry) {
    try {
      start_once(thread, entry, argument);
      return true;
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    if (retry == THREAD_START_RETRIES) return false;
    sleep_ms(THREAD_START_RETRY_MS);
  }
}

}  // namespace platform
