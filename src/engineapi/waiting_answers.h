#pragma once
// Answers that wait for a thread of the library's own. A host's thread never answers: it may be
// inside the host's callback, holding the channel. So a command 1, 2 or 3 whose thread cannot
// start is answered later, as a failure, by whichever library thread runs next: every library
// thread sends what waits as it starts and as it ends, and after each host message the framework
// tries to start a thread for it. The library adds what it keeps waiting itself (refused searches),
// and may place the command's answer among those, so that what waits goes out in the order of the
// commands.

#include <cstdint>

#include "engineapi/command_records.h"
#include "engineapi/engine_thread.h"
#include "platform/sleep.h"

namespace engineapi {

// The library's reading of the callback field of an open command (null: the record as it is).
using CallbackResolver = CallbackRecord (*)(const CallbackRecord& received);

// Host's thread: a command whose thread could not start holds CommandThreadBusy under `ticket`
// until a library thread answers it: a status that says it failed (0 with the command-thread
// detail), the flag freed, then `answer`. `install` (an open command's callback, else null) is
// installed first, read through `resolve`, so that the answer reaches the host that opened.
// `placed`: the library has placed it among its own waiting answers and sends it in its turn
// (SendHeldCommandAnswer); else the next library thread to run sends it.
void HoldCommandAnswer(std::int32_t ticket, std::int32_t answer, const CallbackRecord* install,
                       CallbackResolver resolve, bool placed) noexcept;

// Library threads only, outside every lock: the held command's answer, now (its turn has come);
// nothing when none is held or an unload gave it up.
void SendHeldCommandAnswer() noexcept;

// True while CommandThreadBusy is held by an answer that waits rather than by a command's thread:
// a library thread need not give way to it.
bool CommandSlotHeldByAnswer() noexcept;

// Library threads only, outside every lock: sends the command's answer that waits, unless the
// library placed it, then what the library keeps waiting (its bound hook).
void SendWaitingAnswers() noexcept;

// Host's thread, after every message: one try at a thread that sends a command's answer that
// waits and that the library did not place; none is started while another is on its way.
void StartWaitingAnswers() noexcept;

// The library's own waiting answers: sent by `hook` on library threads; it must not block for
// long. Null unbinds.
void BindLibraryAnswers(void (*hook)()) noexcept;

// Unload: a command's answer that waits is given up and its flag freed; no thread waits for it.
void DropWaitingAnswers() noexcept;

// What a library owes for commands that got no thread of their own, in the order of the commands:
// the 5 and 6 of refused searches, kept as counts in groups, and where a failed command's answer
// waits among them. The first group is answered before any search's 5, by a thread that claims it;
// the library keeps the other groups, each owed after one search's 6, and answers each in its
// turn with Drain. A group's count includes a pair on its way, so that an answer placed meanwhile
// comes after it. The library's lock guards it all; `guard()` takes that lock.
class WaitingAnswerOrder {
 public:
  // ---- Holding the lock.
  std::int32_t& FirstLocked() { return first_; }
  // Something waits among the first, or a thread still answers them.
  bool FirstBusyLocked() const { return FirstWaitsLocked() || answering_; }
  // After `group` grew: true when it is the first and no thread answers it yet; the caller then
  // holds the claim and calls StartAnswering.
  bool ClaimLocked(const std::int32_t& group) {
    if (&group != &first_ || answering_) return false;
    answering_ = true;
    return true;
  }
  // True when something waits among the first and no thread answers it; the caller then holds
  // the claim (StartAnswering or AnswerFirst).
  bool ClaimFirstLocked() { return FirstWaitsLocked() && ClaimLocked(first_); }
  // The failed command's answer comes after the pairs that `group` holds now. True as ClaimLocked.
  bool PlaceLocked(std::int32_t& group) {
    group_ = &group;
    pairsBefore_ = group;
    return ClaimLocked(group);
  }
  // The answers of `from` (`extra` pairs of its own, then its group) move to the end of `to`, in
  // their order. True as ClaimLocked.
  bool JoinLocked(std::int32_t& from, std::int32_t extra, std::int32_t& to) {
    if (group_ == &from) {
      group_ = &to;
      pairsBefore_ += to + extra;
    }
    to += extra + from;
    from = 0;
    return ClaimLocked(to);
  }

  // ---- Outside the lock.
  // Host's thread, after each message: a thread for the first, unless nothing waits there or a
  // thread answers them or is on its way.
  template <class Guard>
  void RetryAnswering(Guard guard) noexcept {
    {
      auto held = guard();
      if (!ClaimFirstLocked()) return;
    }
    StartAnswering(guard);
  }
  // Any library thread: answers the first itself, unless nothing waits there or another thread
  // answers them. Never waits. `look` takes the lock for the look alone.
  template <class Look, class Guard>
  void AnswerUnlessAnswered(Look look, Guard guard) noexcept {
    {
      auto held = look();
      if (!ClaimFirstLocked()) return;
    }
    AnswerFirst(guard);
  }
  // With the claim: a thread of the library's own answers the first. One try: without it the claim
  // is given back, and the host's next message or any library thread tries again.
  template <class Guard>
  void StartAnswering(Guard guard) noexcept {
    if (TryStartEngineThread(COMMAND_THREAD_STACK, [this, guard] { AnswerFirst(guard); })) return;
    auto held = guard();
    answering_ = false;
  }
  // With the claim: answers the first until none is left, then gives the claim back.
  template <class Guard>
  void AnswerFirst(Guard guard) noexcept {
    try {
      Drain(first_, guard, [this] { answering_ = false; });
    } catch (...) {
      auto held = guard();
      answering_ = false;
    }
  }
  // A search thread before its own answers: waits until nothing waits among the first, answering
  // them itself when no other thread does.
  template <class Guard>
  void AnswerFirstBeforeOwn(Guard guard) {
    for (;;) {
      bool claimed = false;
      {
        auto held = guard();
        if (!FirstBusyLocked()) return;
        claimed = ClaimLocked(first_);
      }
      if (claimed)
        AnswerFirst(guard);
      else
        platform::sleep_ms(1);  // another thread answers the first
    }
  }
  // Sends `group` in order until it is empty, the failed command's answer at its place, then runs
  // `empty` under the lock. One thread at a time drains a group; others may add to it meanwhile.
  // Pairs and the answer go out outside the lock: the host may answer them with commands of its own.
  template <class Guard, class Empty>
  void Drain(std::int32_t& group, Guard guard, Empty empty) {
    for (;;) {
      bool answer = false;
      {
        auto held = guard();
        if (group_ == &group && pairsBefore_ == 0) {
          group_ = nullptr;  // taken: a command held after it is placed anew
          answer = true;
        } else if (group == 0) {
          empty();
          return;
        }
      }
      if (answer) {
        SendHeldCommandAnswer();
        continue;
      }
      SendRefusedPair();
      auto held = guard();
      --group;
      if (group_ == &group) --pairsBefore_;
    }
  }

 private:
  bool FirstWaitsLocked() const { return first_ > 0 || group_ == &first_; }
  static void SendRefusedPair();

  std::int32_t first_ = 0;         // pairs owed before any search's 5
  bool answering_ = false;         // a thread answers the first, or was started to
  std::int32_t* group_ = nullptr;  // where the failed command's answer waits; null: none
  std::int32_t pairsBefore_ = 0;   // pairs of that group to send before it
};

}  // namespace engineapi
