#pragma once
// Answers that wait for a thread of the library's own. A host's thread never answers: it may be
// inside the host's callback, holding the channel. So a command 1, 2 or 3 whose thread cannot
// start is answered later, as a failure, by a library thread: every library thread sends what
// waits as it starts and as it ends, and after each host message the framework tries to start a
// thread for it. A library with an order of its own (WaitingAnswerOrder) keeps such answers there,
// among its refused searches and the answers of the commands whose threads run, so that what is
// owed goes out in the order of the commands.

#include <cstddef>
#include <cstdint>

#include "engineapi/command_records.h"
#include "engineapi/engine_thread.h"
#include "platform/sleep.h"

namespace engineapi {

// The library's reading of the callback field of an open command (null: the record as it is).
using CallbackResolver = CallbackRecord (*)(const CallbackRecord& received);

// The answer of a command 1, 2 or 3 whose thread could not start: a status that says it failed
// (0 with the command-thread detail), then `answer`. An open's callback is installed first, read
// through `resolve`, so that the answer reaches the host that opened.
struct FailedCommand {
  std::int32_t ticket = 0;  // its hold of CommandThreadBusy, freed before `answer`; 0: none
  std::int32_t answer = 0;
  bool install = false;
  CallbackRecord callback;
  CallbackResolver resolve = nullptr;
};

// Library threads only, outside every lock: the status and the answer, with nothing of another
// sender between them.
void SendFailedCommand(const FailedCommand& failed) noexcept;

// For a library without an order of its own. Host's thread: the failed command holds
// CommandThreadBusy under its ticket until the next library thread to run answers it.
void HoldCommandAnswer(const FailedCommand& failed) noexcept;

// Library threads only, outside every lock: sends the held command's answer, then what the library
// keeps waiting (its bound hook).
void SendWaitingAnswers() noexcept;

// Host's thread, after every message: one try at a thread that sends a held command's answer;
// none is started while another is on its way.
void StartWaitingAnswers() noexcept;

// The library's own waiting answers: sent by `hook` on library threads; it must not block for
// long. Null unbinds.
void BindLibraryAnswers(void (*hook)()) noexcept;

// Unload: a held command's answer is given up and its flag freed; no thread waits for it.
void DropWaitingAnswers() noexcept;

// What a library owes for the commands it has been sent, in their order, where no search holds
// it up: the lane. Each answer there has a number, from the one that goes out next (served) to the
// next one given: a refused search's 5 and 6, a failed command's answer (sent by whichever library
// thread drains the lane), or the place of a thread that sends its answers in their turn (a command
// whose thread runs). A place is settled by its own number, whatever joined the lane after it: its
// thread ends its turn, or, when the thread could not start, the failed answer takes the place or
// the place sends nothing. The rest waits behind searches, in groups the library keeps, each a count
// of refused searches owed right after one search's 6; in one of them the answer of one failed
// command may wait, holding the command slot, as its thread would have held it while waiting for
// that search. An answer is counted as owed until it is out: a pair or a command's answer on its way
// holds up what comes after it. The library's lock guards it all; `guard()` takes that lock.
class WaitingAnswerOrder {
 public:
  // At most this many failed commands' answers wait in the lane; a command that fails beyond them
  // is dropped, as one that finds the command slot taken.
  static constexpr std::size_t MAX_FAILED_WAITING = 8;

  // What became of a command whose thread did not start.
  struct Failure {
    bool keepsSlot = false;       // its answer waits in a search's group and holds the command slot
    bool startAnswering = false;  // the caller is to start a thread that drains the lane
  };

  // ---- Holding the lock.
  // `count` refused searches owed after `group` (a search's), or, when it is null, at the end of the
  // lane. True when the caller is to start a thread that drains the lane (StartAnswering).
  bool AddLocked(std::int32_t* group, std::int32_t count) {
    if (group != nullptr) {
      *group += count;
      return false;
    }
    end_ += static_cast<std::uint64_t>(count);
    return ClaimLocked();
  }
  // A thread that is about to send answers in their turn (a command 1, 2 or 3 whose thread is about
  // to start): its place at the end of the lane, its turn. 0 when the lane has no room: the command
  // is then dropped, as one that finds the command slot taken.
  std::uint64_t EnterPlaceLocked() {
    if (count_ == CAPACITY) return 0;
    PushLocked({end_, Entry::LIVE, {}});
    return end_++;
  }
  // The thread of the place `turn` did not start. Without `group`, the failed answer takes the place,
  // or, with too many failed ones waiting, the place sends nothing (the command is dropped); either
  // way the caller frees the command slot, as the thread would have answered without waiting for a
  // search. With `group` (the search the thread would have waited for), the answer waits there,
  // after the pairs the group holds now, and keeps the slot; the place sends nothing. When another
  // answer already waits in a group, the command is dropped.
  Failure FailLocked(std::uint64_t turn, const FailedCommand& failed, std::int32_t* group) {
    Failure result;
    Entry* place = PlaceLocked(turn);
    const bool room = FailedCountLocked() < MAX_FAILED_WAITING;
    if (place != nullptr) place->kind = Entry::SETTLED;
    if (group != nullptr) {
      if (group_ == nullptr) {
        group_ = group;
        pairsBefore_ = *group;
        behind_ = failed;
        result.keepsSlot = true;
      }
    } else if (place != nullptr && room) {
      place->kind = Entry::FAILED;
      place->failed = failed;
      place->failed.ticket = 0;
    }
    SkipSettledLocked();
    result.startAnswering = ClaimLocked();
    return result;
  }
  // The answers of `from` (`extra` pairs of its own, then its group) move to the end of `to`, or of
  // the lane when `to` is null, in their order. True as AddLocked.
  bool JoinLocked(std::int32_t& from, std::int32_t extra, std::int32_t* to) {
    const std::int32_t pairs = from;
    from = 0;
    if (group_ == &from) {
      if (to != nullptr) {
        group_ = to;
        pairsBefore_ += *to + extra;
      } else {
        group_ = nullptr;
        end_ += static_cast<std::uint64_t>(extra + pairsBefore_);
        PushLocked({end_++, Entry::FAILED, behind_});
        end_ += static_cast<std::uint64_t>(pairs - pairsBefore_);
        return ClaimLocked();
      }
    }
    return AddLocked(to, extra + pairs);
  }
  // Where the lane ends now: a search waits for what is owed before this mark.
  std::uint64_t LaneEndLocked() const { return end_; }
  // The next answer in the lane is there and may be sent by any thread (not a running command's).
  bool ReadyLocked() const {
    if (served_ == end_) return false;
    return count_ == 0 || entries_[first_].at != served_ || entries_[first_].kind != Entry::LIVE;
  }

  // ---- Outside the lock.
  // Host's thread, after each message: a thread for the lane, unless nothing there is ready or a
  // thread drains it or is on its way.
  template <class Guard>
  void RetryAnswering(Guard guard) noexcept {
    {
      auto held = guard();
      if (!ClaimLocked()) return;
    }
    StartAnswering(guard);
  }
  // Any library thread: drains the lane itself, unless nothing there is ready or another thread
  // drains it. Never waits. `look` takes the lock for the look alone.
  template <class Look, class Guard>
  void AnswerUnlessAnswered(Look look, Guard guard) noexcept {
    {
      auto held = look();
      if (!ClaimLocked()) return;
    }
    DrainLane(guard);
  }
  // With the claim: a thread of the library's own drains the lane. One try: without it the claim is
  // given back, and the host's next message or any library thread tries again.
  template <class Guard>
  void StartAnswering(Guard guard) noexcept {
    if (TryStartEngineThread(COMMAND_THREAD_STACK, [this, guard] { DrainLane(guard); })) return;
    auto held = guard();
    answering_ = false;
  }
  // With the claim: sends the lane's answers in order until it is empty or the next is the place of
  // a command whose thread runs, then gives the claim back. Nothing thrown leaves it: an answer
  // that cannot be sent is given up rather than holding up the rest for ever.
  template <class Guard>
  void DrainLane(Guard guard) noexcept {
    for (;;) {
      FailedCommand failed;
      bool command = false, send = true;
      {
        auto held = guard();
        if (!ReadyLocked()) {
          answering_ = false;
          return;
        }
        command = count_ > 0 && entries_[first_].at == served_;
        if (command) {
          failed = entries_[first_].failed;
          send = entries_[first_].kind == Entry::FAILED;
        }
      }
      if (!command)
        SendRefusedPair();
      else if (send)
        SendFailedCommand(failed);
      auto held = guard();
      if (command) PopFirstLocked();
      ++served_;
      SkipSettledLocked();
    }
  }
  // A search thread before its 5, and a command's thread before its first answer (its turn as the
  // mark): waits until every answer numbered below `mark` is out, sending them itself when no other
  // thread does. The places of running commands below it must belong to threads that need nothing
  // the caller holds.
  template <class Guard>
  void AwaitLane(std::uint64_t mark, Guard guard) {
    DrainUntil(guard, [this, mark] { return served_ >= mark; });
  }
  // A search thread before its 6: what is ready in the lane goes out first, up to the place of a
  // command whose thread runs, which it does not wait for.
  template <class Guard>
  void SettleLane(Guard guard) {
    DrainUntil(guard, [this] { return !ReadyLocked(); });
  }
  // A command's thread after its last answer: its turn is over.
  template <class Guard>
  void EndTurn(std::uint64_t turn, Guard guard) {
    if (turn == 0) return;
    auto held = guard();
    if (count_ == 0 || served_ != turn || entries_[first_].at != turn) return;
    PopFirstLocked();
    ++served_;
    SkipSettledLocked();
  }
  // Sends a search's `group` in order until it is empty, the failed command's answer at its place,
  // then runs `empty` under the lock. One thread at a time drains a group; others may add to it
  // meanwhile. Pairs and the answer go out outside the lock: the host may answer them with commands
  // of its own.
  template <class Guard, class Empty>
  void Drain(std::int32_t& group, Guard guard, Empty empty) {
    for (;;) {
      bool answer = false;
      FailedCommand failed;
      {
        auto held = guard();
        if (group_ == &group && pairsBefore_ == 0) {
          group_ = nullptr;  // taken: a command that fails later waits anew
          failed = behind_;
          answer = true;
        } else if (group == 0) {
          empty();
          return;
        }
      }
      if (answer) {
        SendFailedCommand(failed);
        continue;
      }
      SendRefusedPair();
      auto held = guard();
      --group;
      if (group_ == &group) --pairsBefore_;
    }
  }
  // At unload, once the library's threads have ended: nothing is owed any more.
  void Reset() { *this = WaitingAnswerOrder(); }

 private:
  static constexpr std::size_t CAPACITY = MAX_FAILED_WAITING + 4;
  struct Entry {
    // LIVE: the place of a thread that sends in its turn; FAILED: a failed command's answer, sent by
    // whichever thread drains the lane; SETTLED: a place that sends nothing.
    enum Kind : std::uint8_t { LIVE, FAILED, SETTLED };
    std::uint64_t at = 0;
    Kind kind = LIVE;
    FailedCommand failed;
  };

  // Drains the lane, or waits while another thread does or a command's thread is on its turn, until
  // `done()` holds (looked at under the lock).
  template <class Guard, class Done>
  void DrainUntil(Guard guard, Done done) {
    for (;;) {
      bool claimed = false;
      {
        auto held = guard();
        if (done()) return;
        claimed = ClaimLocked();
      }
      if (claimed)
        DrainLane(guard);
      else
        platform::sleep_ms(1);
    }
  }
  // True when something in the lane is ready and no thread drains it: the caller now does.
  bool ClaimLocked() {
    if (answering_ || !ReadyLocked()) return false;
    answering_ = true;
    return true;
  }
  // The place numbered `turn`, wherever it stands in the lane; null when there is none.
  Entry* PlaceLocked(std::uint64_t turn) {
    for (std::size_t i = 0; turn != 0 && i < count_; ++i)
      if (Entry& entry = entries_[(first_ + i) % CAPACITY]; entry.at == turn) return &entry;
    return nullptr;
  }
  std::size_t FailedCountLocked() const {
    std::size_t failed = 0;
    for (std::size_t i = 0; i < count_; ++i) failed += entries_[(first_ + i) % CAPACITY].kind == Entry::FAILED ? 1 : 0;
    return failed;
  }
  void PushLocked(const Entry& entry) {
    entries_[(first_ + count_) % CAPACITY] = entry;
    ++count_;
  }
  void PopFirstLocked() {
    first_ = (first_ + 1) % CAPACITY;
    --count_;
  }
  // A place that sends nothing is passed as soon as its turn comes, by whichever thread gets there.
  void SkipSettledLocked() {
    while (count_ > 0 && entries_[first_].at == served_ && entries_[first_].kind == Entry::SETTLED) {
      PopFirstLocked();
      ++served_;
    }
  }
  static void SendRefusedPair() noexcept;

  std::uint64_t served_ = 1;  // numbers start at 1, so that 0 is no turn
  std::uint64_t end_ = 1;
  Entry entries_[CAPACITY] = {};  // the commands' places in the lane, a ring in their order
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  bool answering_ = false;  // a thread drains the lane, or was started to
  // The failed command that waits in a search's group, and the pairs of that group before it.
  std::int32_t* group_ = nullptr;
  std::int32_t pairsBefore_ = 0;
  FailedCommand behind_;
};

}  // namespace engineapi
