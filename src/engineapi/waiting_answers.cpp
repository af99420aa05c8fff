#include "engineapi/waiting_answers.h"

#include <atomic>

#include "engineapi/answer_records.h"
#include "engineapi/engine_thread.h"
#include "engineapi/message_channel.h"
#include "engineapi/request_handler.h"
#include "engineapi/spin_lock.h"

namespace engineapi {

namespace {

// At most one command's answer waits: it holds CommandThreadBusy until it is sent. Plain words
// under the lock, so that threads that outlive the static destructors still find them.
struct WaitingCommand {
  SpinLock lock;
  std::int32_t ticket = 0;  // 0: nothing waits
  std::int32_t answer = 0;
  bool install = false;  // an open's: its callback is installed first
  CallbackRecord callback;
  CallbackResolver resolve = nullptr;
  bool placed = false;  // the library sends it in its turn
};
constinit WaitingCommand waiting;
// A thread to send it was started and has not looked yet (under waiting.lock).
constinit bool starting = false;

std::atomic<void (*)()> libraryAnswers{nullptr};

// Sends the held command's answer, if any; `placed` says whether the caller's is the library's turn
// for it or any library thread's.
void send_held_answer(bool placed) {
  std::int32_t ticket = 0, answer = 0;
  bool install = false;
  CallbackRecord callback;
  CallbackResolver resolve = nullptr;
  {
    SpinLockGuard guard(waiting.lock);
    if (!placed) starting = false;
    if (waiting.placed != placed) return;
    ticket = waiting.ticket;
    answer = waiting.answer;
    install = waiting.install;
    callback = waiting.callback;
    resolve = waiting.resolve;
    waiting.ticket = 0;
  }
  if (ticket == 0) return;
  if (install) LibraryChannel().InstallCallback(resolve != nullptr ? resolve(callback) : callback);
  SendStatus(STATUS_EXCEPTION, DETAIL_COMMAND_THREAD);
  // Freed before the answer, as a command thread frees it: the host may send its next command
  // as soon as it has the answer.
  platform::interlocked_compare_exchange(CommandThreadBusy, 0, ticket);
  SendCoded(answer);
}

}  // namespace

void HoldCommandAnswer(std::int32_t ticket, std::int32_t answer, const CallbackRecord* install,
                       CallbackResolver resolve, bool placed) noexcept {
  SpinLockGuard guard(waiting.lock);
  waiting.placed = placed;
  waiting.ticket = ticket;
  waiting.answer = answer;
  waiting.install = install != nullptr;
  waiting.callback = install != nullptr ? *install : CallbackRecord{};
  waiting.resolve = resolve;
}

void SendHeldCommandAnswer() noexcept {
  try {
    send_held_answer(true);
  } catch (...) {
    // Nothing leaves a library thread.
  }
}

bool CommandSlotHeldByAnswer() noexcept {
  SpinLockGuard guard(waiting.lock);
  return waiting.ticket != 0 && platform::read_word(CommandThreadBusy) == waiting.ticket;
}

void SendWaitingAnswers() noexcept {
  try {
    send_held_answer(false);
    if (void (*hook)() = libraryAnswers.load()) hook();
  } catch (...) {
    // Nothing leaves a library thread.
  }
}

void StartWaitingAnswers() noexcept {
  {
    SpinLockGuard guard(waiting.lock);
    if (waiting.ticket == 0 || waiting.placed || starting) return;
    starting = true;
  }
  // The thread's own start sends what waits; its body has nothing more to do.
  if (TryStartEngineThread(COMMAND_THREAD_STACK, [] {})) return;
  SpinLockGuard guard(waiting.lock);
  starting = false;
}

void WaitingAnswerOrder::SendRefusedPair() {
  SendCoded(ANSWER_SEARCH_STARTED);
  SendCoded(ANSWER_SEARCH_FINISHED);
}

void BindLibraryAnswers(void (*hook)()) noexcept { libraryAnswers.store(hook); }

void DropWaitingAnswers() noexcept {
  SpinLockGuard guard(waiting.lock);
  if (waiting.ticket != 0) platform::interlocked_compare_exchange(CommandThreadBusy, 0, waiting.ticket);
  waiting.ticket = 0;
}

}  // namespace engineapi
