#include "engineapi/waiting_answers.h"

#include <atomic>

#include "engineapi/answer_records.h"
#include "engineapi/engine_thread.h"
#include "engineapi/message_channel.h"
#include "engineapi/request_handler.h"
#include "engineapi/spin_lock.h"

namespace engineapi {

namespace {

// At most one command's answer is held: it keeps CommandThreadBusy until it is sent. Plain words
// under the lock, so that threads that outlive the static destructors still find them.
struct HeldCommand {
  SpinLock lock;
  FailedCommand failed;  // ticket 0: nothing is held
};
constinit HeldCommand held;
// A thread to send it was started and has not looked yet (under held.lock).
constinit bool starting = false;

std::atomic<void (*)()> libraryAnswers{nullptr};

// Sends the held command's answer, if any.
void send_held_answer() {
  FailedCommand failed;
  {
    SpinLockGuard guard(held.lock);
    starting = false;
    failed = held.failed;
    held.failed.ticket = 0;
  }
  if (failed.ticket != 0) SendFailedCommand(failed);
}

}  // namespace

void SendFailedCommand(const FailedCommand& failed) noexcept {
  try {
    if (failed.install)
      LibraryChannel().InstallCallback(failed.resolve != nullptr ? failed.resolve(failed.callback) : failed.callback);
    MessageSequence messages;
    messages.Send(StatusMessage(STATUS_EXCEPTION, DETAIL_COMMAND_THREAD));
    // Freed before the answer, as a command thread frees it: the host may send its next command
    // as soon as it has the answer.
    if (failed.ticket != 0) platform::interlocked_compare_exchange(CommandThreadBusy, 0, failed.ticket);
    messages.Send(CodedMessage(failed.answer));
  } catch (...) {
    // Nothing leaves a library thread; the slot is not kept for an answer that cannot go.
    if (failed.ticket != 0) platform::interlocked_compare_exchange(CommandThreadBusy, 0, failed.ticket);
  }
}

void HoldCommandAnswer(const FailedCommand& failed) noexcept {
  SpinLockGuard guard(held.lock);
  held.failed = failed;
}

void SendWaitingAnswers() noexcept {
  try {
    send_held_answer();
    if (void (*hook)() = libraryAnswers.load()) hook();
  } catch (...) {
    // Nothing leaves a library thread.
  }
}

void StartWaitingAnswers() noexcept {
  {
    SpinLockGuard guard(held.lock);
    if (held.failed.ticket == 0 || starting) return;
    starting = true;
  }
  // The thread's own start sends what waits; its body has nothing more to do.
  if (TryStartEngineThread(COMMAND_THREAD_STACK, [] {})) return;
  SpinLockGuard guard(held.lock);
  starting = false;
}

void WaitingAnswerOrder::SendRefusedPair() noexcept {
  try {
    MessageSequence messages;
    messages.Send(CodedMessage(ANSWER_SEARCH_STARTED));
    messages.Send(CodedMessage(ANSWER_SEARCH_FINISHED));
  } catch (...) {
    // Given up rather than holding up what comes after it.
  }
}

void BindLibraryAnswers(void (*hook)()) noexcept { libraryAnswers.store(hook); }

void DropWaitingAnswers() noexcept {
  SpinLockGuard guard(held.lock);
  if (held.failed.ticket != 0) platform::interlocked_compare_exchange(CommandThreadBusy, 0, held.failed.ticket);
  held.failed.ticket = 0;
}

}  // namespace engineapi
