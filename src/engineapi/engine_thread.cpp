#include "engineapi/engine_thread.h"

#include <memory>

#include "engineapi/message_channel.h"
#include "platform/thread.h"

namespace engineapi {

namespace {

void run_body(void* argument) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
  try {
    (*body)();
  } catch (...) {
    // The thread's own handlers report what they can; an exception must not leave the thread.
  }
}

}  // namespace

bool StartEngineThread(std::size_t stackBytes, std::function<void()> body) {
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  if (!platform::start_thread(run_body, stackBytes, owned.get())) return false;
  owned.release();  // the thread owns it now
  return true;
}

void ReportFromEngineThread(std::int32_t status, std::int32_t detail) noexcept {
  try {
    StartEngineThread(COMMAND_THREAD_STACK, [status, detail] { SendStatus(status, detail); });
  } catch (...) {
    // Without memory for a thread the failure goes unreported.
  }
}

}  // namespace engineapi
