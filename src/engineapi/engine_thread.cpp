#include "engineapi/engine_thread.h"

#include <memory>

#include "engineapi/message_channel.h"
#include "engineapi/waiting_answers.h"
#include "platform/thread.h"

namespace engineapi {

namespace {

void run_body(void* argument) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
  // Whatever waits for a thread gets this one: answers keep the order in which they fell due.
  SendWaitingAnswers();
  try {
    (*body)();
  } catch (...) {
    // The thread's own handlers report what they can; an exception must not leave the thread.
  }
  SendWaitingAnswers();
}

bool start_once(std::size_t stackBytes, std::unique_ptr<std::function<void()>>& owned) noexcept {
  try {
    if (!platform::start_thread(run_body, stackBytes, owned.get())) return false;
  } catch (...) {
    return false;  // no memory for the thread's record: as a start the system refused
  }
  owned.release();  // the thread owns it now
  return true;
}

}  // namespace

bool StartEngineThread(std::size_t stackBytes, std::function<void()> body) noexcept {
  std::unique_ptr<std::function<void()>> owned;
  return platform::retry_thread_start([&] {
    // No memory for the body's copy now is tried again like a refused start.
    if (!owned) owned = std::make_unique<std::function<void()>>(std::move(body));
    return start_once(stackBytes, owned);
  });
}

bool TryStartEngineThread(std::size_t stackBytes, std::function<void()> body) noexcept {
  try {
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    return start_once(stackBytes, owned);
  } catch (...) {
    return false;
  }
}

void ReportFromEngineThread(std::int32_t status, std::int32_t detail) noexcept {
  try {
    StartEngineThread(COMMAND_THREAD_STACK, [status, detail] { SendStatus(status, detail); });
  } catch (...) {
    // Without memory for the body the failure goes unreported.
  }
}

}  // namespace engineapi
