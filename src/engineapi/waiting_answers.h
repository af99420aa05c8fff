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

// Where a held command's answer waits among a library's refused searches, which the library keeps
// as counts of 5-and-6 pairs in groups, each group sent whole in the order of the commands (the
// pairs owed before any search, or those owed after one search's 6). A group's count includes a
// pair on its way, so that an answer placed meanwhile comes after it. Guarded by the library's lock.
class CommandAnswerPlace {
 public:
  // Holding the lock: the answer comes after the pairs that `group` holds now.
  void PutLocked(std::int32_t& group) {
    group_ = &group;
    pairsBefore_ = group;
  }
  bool InLocked(const std::int32_t& group) const { return group_ == &group; }
  // Holding the lock: the answers of `from` (`extra` pairs of its own, then its group) move to the
  // end of `to`, in their order.
  void JoinLocked(std::int32_t& from, std::int32_t extra, std::int32_t& to) {
    if (group_ == &from) {
      group_ = &to;
      pairsBefore_ += to + extra;
    }
    to += extra + from;
    from = 0;
  }

  // Sends `group` in order until it is empty, the held command's answer at its place, then runs
  // `empty` under the lock (taken by `guard()`). One thread at a time drains a group; others may
  // add to it meanwhile. Pairs and the answer go out outside the lock: the host may answer them
  // with commands of its own.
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
  static void SendRefusedPair();

  std::int32_t* group_ = nullptr;  // null: no answer placed
  std::int32_t pairsBefore_ = 0;
};

}  // namespace engineapi
