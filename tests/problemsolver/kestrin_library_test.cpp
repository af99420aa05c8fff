// The solver's side of the native interface in-process: the request's problem flags and
// length, option values from the host, and search and command threads that cannot start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "answer_code_host.h"
#include "engineapi/answer_records.h"
#include "engineapi/archive.h"
#include "engineapi/engine_library.h"
#include "engineapi/option_list.h"
#include "engineapi/request_handler.h"
#include "platform/sleep.h"
#include "platform/thread.h"
#include "problemsolver/solver_control.h"
#include "problemsolver/solver_driver.h"
#include "problemsolver/solver_options.h"
#include "problemsolver/solver_session.h"
#include "process_harness.h"
#include "shared_problems.h"
#include "solver_fixture.h"
#include "start_failures.h"
#include "watchdog.h"

namespace kestrin::test {
namespace {

using namespace engineapi;

TEST(KestrinLibraryTest, ProblemFlagsAndLengthFromTheTimeControl) {
  struct Case {
    std::int32_t flags, n;
    ProblemSpec expected;
  };
  const Case cases[] = {
      {0x10, 3, {1, 4, 0x80}},          // mate in two: odd depths up to 3
      {0x90, 3, {4, 4, 0x80}},          // the variant flag gives kind 4
      {0x30, 1, {1, 2, 0x80}},          // direct mate wins over selfmate
      {0x20, 3, {2, 5, 0}},             // selfmate in two: even depths up to 4
      {0x20, 40, {2, 42, 0}},
      {0xa0, 3, {5, 5, 0}},
      {0x40, 3, {3, 5, 0}},
      {0xc0, 1, {6, 3, 0}},
      {0x10, 70, {1, 64, 0x80}},        // at most 64 plies
      {0x00, 5, {4, 64, 0x80}},         // no kind: a direct mate as deep as it goes
      {0x10, INT_MAX, {1, 64, 0x80}},   // no overflow from the host's length
      {0x40, -7, {3, 0, 0}},            // a negative length searches nothing
  };
  for (const Case& c : cases) {
    TimeControl time;
    time.values[3] = c.flags;
    time.values[1] = c.n;
    const ProblemSpec p = DecodeProblem(time);
    EXPECT_EQ(p.kind, c.expected.kind) << c.flags << " " << c.n;
    EXPECT_EQ(p.limit, c.expected.limit) << c.flags << " " << c.n;
    EXPECT_EQ(p.captureOrderMask, c.expected.captureOrderMask) << c.flags << " " << c.n;
  }
}

using Capture = engineapi::test::AnswerCodeHost;
using CodeOnly = engineapi::test::CodeCommand;
using engineapi::test::EVERY_TRY;
using engineapi::test::Joined;
using engineapi::test::START_FAILURES;
using engineapi::test::StartFailure;
using engineapi::test::StatusCode;

void Send(std::initializer_list<const MessageRecord*> commands) { engineapi::test::SendCommands(commands); }

// A direct mate in `moves` as a host sends it.
SearchRequest DirectMate(const char* fen, int moves) {
  SearchRequest request;
  const SolverSetup setup = SetupFromFen(fen);
  request.position.position.flags = PositionRecord::HAS_POSITION;
  std::copy(std::begin(setup.board), std::end(setup.board), request.position.position.board.begin());
  request.time.values[3] = 0x10;
  request.time.values[1] = 2 * moves - 1;
  return request;
}

SearchRequest MateInOne() { return DirectMate("8/5R2/7k/6pp/2P4P/4Q1P1/4K3/8 w - - 0 59", 1); }

// A solve that runs until it is stopped: a mate in eight from the start position.
SearchRequest LongSolve() { return DirectMate("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 8); }

// An open that installs `callback` as the host's.
GuiSettings OpenCommand(HostCallback callback = &Capture::Callback) {
  GuiSettings open;
  open.connection.callback.address = reinterpret_cast<std::uintptr_t>(callback);
  return open;
}

class KestrinLibraryHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    DeclareSolverOptions();
    DllMainHandler(KestrinLibrary(), PROCESS_ATTACH);
    const GuiSettings open = OpenCommand();
    Send({&open});
    ASSERT_FALSE(Capture::Instance().Until(ANSWER_OPENED).empty());
  }
  static void TearDownTestSuite() {
    const CodeOnly close(CMD_CLOSE);
    Send({&close});
    Capture::Instance().Until(ANSWER_CLOSED);
    platform::join_started_threads();
  }
};

const std::vector<std::int32_t> SKIPPED = {ANSWER_SEARCH_STARTED, ANSWER_SEARCH_FINISHED};

// The answers of one search that found its solution: one 5, a solution line, the 6.
bool Solved(const std::vector<std::int32_t>& codes) {
  return codes.size() >= 3 && codes.front() == ANSWER_SEARCH_STARTED && codes.back() == ANSWER_SEARCH_FINISHED &&
         std::count(codes.begin(), codes.end(), ANSWER_SEARCH_STARTED) == 1 &&
         std::find(codes.begin(), codes.end(), 14) != codes.end();
}

// A search whose thread the system refuses once, or whose start throws once for want of memory,
// is tried again and searched. One that no try starts is answered 5 and 6 without a search, from
// a thread of the library's own. With no thread at all the answers wait until one can start: at
// the host's next message of any kind, or before the next search's.
TEST_F(KestrinLibraryHostTest, ASearchWhoseThreadCannotStartIsAnsweredItsPair) {
  const SearchRequest request = MateInOne();
  for (const StartFailure& failure : START_FAILURES) {
    failure.fail(1);
    Send({&request});
    failure.fail(0);
    EXPECT_TRUE(Solved(Capture::Instance().Until(ANSWER_SEARCH_FINISHED))) << failure.how << " once";
    failure.fail(EVERY_TRY);
    Send({&request});
    failure.fail(0);
    Send({&request});
    EXPECT_EQ(Capture::Instance().Until(ANSWER_SEARCH_FINISHED), SKIPPED) << failure.how << " every time";
    EXPECT_TRUE(Solved(Capture::Instance().Until(ANSWER_SEARCH_FINISHED))) << failure.how;
  }

  platform::join_started_threads();
  platform::set_thread_start_failure(true);
  Send({&request});
  platform::set_thread_start_failure(false);
  EXPECT_TRUE(Capture::Instance().QuietFor(std::chrono::milliseconds(200))) << "no thread to answer it";
  const CodeOnly newGame(CMD_NEW_GAME);
  Send({&newGame});
  EXPECT_EQ(Capture::Instance().Until(ANSWER_SEARCH_FINISHED), SKIPPED) << "at the next message";

  platform::join_started_threads();
  platform::set_thread_start_failure(true);
  Send({&request});
  platform::set_thread_start_failure(false);
  Send({&request});
  EXPECT_EQ(Capture::Instance().Until(ANSWER_SEARCH_FINISHED), SKIPPED) << "before the next search's answers";
  EXPECT_TRUE(Solved(Capture::Instance().Until(ANSWER_SEARCH_FINISHED)));
  platform::join_started_threads();
  EXPECT_EQ(platform::read_word(SearchBusy), 0);
}

// A search whose thread cannot start, sent behind a search that waits for the solver: answered
// after that search's 6, not before it.
TEST_F(KestrinLibraryHostTest, ARefusedSearchIsAnsweredInTheOrderOfTheCommands) {
  const SearchRequest request = MateInOne();
  platform::join_started_threads();
  // The solver is held, so that the first search still waits when the second is refused.
  platform::interlocked_exchange(SearchBusy, 1);
  Send({&request});
  platform::set_thread_start_failure(true);
  Send({&request});
  platform::set_thread_start_failure(false);
  platform::interlocked_exchange(SearchBusy, 0);
  EXPECT_TRUE(Solved(Capture::Instance().Until(ANSWER_SEARCH_FINISHED))) << "the search sent first answers first";
  EXPECT_EQ(Capture::Instance().Until(ANSWER_SEARCH_FINISHED), SKIPPED);
}

// A host that sends the next search from inside its callback, as hosts do, when no thread can
// start: on "search started", inside the running search's pair, or on "search finished". The
// library's thread holds the channel there.
std::atomic<std::int32_t> refuseOn{0};

std::int32_t RefusedSearchFromTheCallback(std::int32_t context, BytePair* block) {
  Capture::Callback(context, block);
  // {length, count, {length, code, ...}}: the code of the message's first record.
  std::int32_t code = 0;
  if (block->length >= 16) std::memcpy(&code, static_cast<const std::uint8_t*>(block->data) + 12, 4);
  if (code != 0 && refuseOn.compare_exchange_strong(code, 0)) {
    platform::set_thread_start_failure(true);
    engineapi::test::SendFromCallback(MateInOne());
    platform::set_thread_start_failure(false);
  }
  return 0;
}

TEST_F(KestrinLibraryHostTest, ASearchRefusedFromInsideTheCallbackIsAnsweredAfterTheRunningOne) {
  const SearchRequest request = MateInOne();
  for (const std::int32_t on : {ANSWER_SEARCH_STARTED, ANSWER_SEARCH_FINISHED}) {
    {
      zelto::test::Watchdog watchdog("a search refused from inside the callback", std::chrono::seconds(30));
      LibraryChannel().InstallCallback({reinterpret_cast<std::uintptr_t>(&RefusedSearchFromTheCallback), 0});
      refuseOn = on;
      Send({&request});
      EXPECT_TRUE(Solved(Capture::Instance().Until(ANSWER_SEARCH_FINISHED))) << "sent on " << on;
      EXPECT_EQ(Capture::Instance().Until(ANSWER_SEARCH_FINISHED), SKIPPED) << "sent on " << on;
      platform::join_started_threads();
    }
    LibraryChannel().InstallCallback({reinterpret_cast<std::uintptr_t>(&Capture::Callback), 0});
    EXPECT_EQ(refuseOn.load(), 0);
    EXPECT_EQ(platform::read_word(SearchBusy), 0) << "sent on " << on;
    Send({&request});
    EXPECT_TRUE(Solved(Capture::Instance().Until(ANSWER_SEARCH_FINISHED))) << "the next search, sent on " << on;
  }
}

// A host that sends its next problem from inside its callback, on the 6 of the last one: the new
// solve is owed at once, and it waits for the solver, which the last one's thread gives back once
// the searches refused behind it are out (not once the new one's 5 is).
std::atomic<int> solvesOnSix{0};

std::int32_t NextSolveOnSix(std::int32_t context, BytePair* block) {
  Capture::Callback(context, block);
  std::int32_t code = 0;
  if (block->length >= 16) std::memcpy(&code, static_cast<const std::uint8_t*>(block->data) + 12, 4);
  if (code == ANSWER_SEARCH_FINISHED && solvesOnSix.fetch_sub(1) > 0) engineapi::test::SendFromCallback(MateInOne());
  return 0;
}

TEST_F(KestrinLibraryHostTest, ASolveSentOnTheSixOfTheLastOneIsSolved) {
  const SearchRequest request = MateInOne();
  platform::join_started_threads();
  {
    zelto::test::Watchdog watchdog("solves sent from the callback on the last one's 6", std::chrono::seconds(30));
    LibraryChannel().InstallCallback({reinterpret_cast<std::uintptr_t>(&NextSolveOnSix), 0});
    solvesOnSix = 3;
    Send({&request});
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(Solved(Capture::Instance().Until(ANSWER_SEARCH_FINISHED))) << "solve " << i;
    platform::join_started_threads();
  }
  LibraryChannel().InstallCallback({reinterpret_cast<std::uintptr_t>(&Capture::Callback), 0});
  EXPECT_EQ(platform::read_word(SearchBusy), 0);
}

// Open, close and hash size whose thread cannot start. Refused or throwing once: tried again, the
// command runs. On every try: open and close are answered as failed, a status and then their 2 or
// 3, by a library thread (here the one the host's next message starts) and change nothing; hash
// size, which the solver never answers, frees its slot at once. The slot is free afterwards.
TEST_F(KestrinLibraryHostTest, ACommandWhoseThreadCannotStart) {
  const CodeOnly close(CMD_CLOSE);
  const CodeOnly newGame(CMD_NEW_GAME);
  HashSizeCommand hash;
  const GuiSettings open = OpenCommand();
  const std::vector<std::int32_t> opened = {ANSWER_OPENED}, closed = {ANSWER_CLOSED};
  const std::vector<std::int32_t> failedOpen = {StatusCode(STATUS_EXCEPTION, DETAIL_COMMAND_THREAD), ANSWER_OPENED};
  const std::vector<std::int32_t> failedClose = {StatusCode(STATUS_EXCEPTION, DETAIL_COMMAND_THREAD), ANSWER_CLOSED};
  for (const StartFailure& failure : START_FAILURES) {
    failure.fail(1);
    Send({&close});
    failure.fail(0);
    EXPECT_EQ(Capture::Instance().Until(ANSWER_CLOSED), closed) << failure.how;
    EXPECT_EQ(platform::read_word(InUseFlag), 0) << failure.how;
    failure.fail(1);
    Send({&open});
    failure.fail(0);
    EXPECT_EQ(Capture::Instance().Until(ANSWER_OPENED), opened) << failure.how;
    EXPECT_EQ(platform::read_word(InUseFlag), 1) << failure.how;

    // A close's thread frees its slot at once, so a failed one does too: the second close is not
    // dropped but fails in its turn.
    failure.fail(EVERY_TRY);
    Send({&close});
    Send({&close});
    EXPECT_TRUE(Capture::Instance().QuietFor(std::chrono::milliseconds(50))) << failure.how << ": no thread to answer";
    failure.fail(0);
    Send({&newGame});
    EXPECT_EQ(Capture::Instance().Take(4), Joined({failedClose, failedClose})) << failure.how;
    EXPECT_EQ(platform::read_word(InUseFlag), 1) << failure.how << ": still open";

    Send({&close});
    EXPECT_EQ(Capture::Instance().Until(ANSWER_CLOSED), closed) << failure.how;
    failure.fail(EVERY_TRY);
    Send({&open});
    failure.fail(0);
    Send({&newGame});
    EXPECT_EQ(Capture::Instance().Until(ANSWER_OPENED), failedOpen) << failure.how;
    EXPECT_EQ(platform::read_word(InUseFlag), 0) << failure.how << ": still closed";
    Send({&open});
    EXPECT_EQ(Capture::Instance().Until(ANSWER_OPENED), opened) << failure.how;

    failure.fail(EVERY_TRY);
    Send({&hash});
    failure.fail(0);
    EXPECT_EQ(platform::read_word(CommandThreadBusy), 0) << failure.how;
    Send({&newGame});
    EXPECT_TRUE(Capture::Instance().QuietFor(std::chrono::milliseconds(50))) << failure.how << ": hash size has no answer";
  }
  platform::join_started_threads();
  EXPECT_EQ(platform::read_word(CommandThreadBusy), 0);
}

// With no thread to send them, at most eight failed commands' answers wait: the closes that fail
// beyond them are dropped, and once twelve commands wait in the order, a close is dropped at once,
// even with threads to run it, rather than answered ahead of those that wait. Then everything that
// waits goes out, in order.
TEST_F(KestrinLibraryHostTest, ACommandBeyondWhatCanWaitIsDropped) {
  const CodeOnly close(CMD_CLOSE);
  const CodeOnly newGame(CMD_NEW_GAME);
  const std::vector<std::int32_t> failedClose = {StatusCode(STATUS_EXCEPTION, DETAIL_COMMAND_THREAD), ANSWER_CLOSED};
  platform::join_started_threads();
  platform::set_thread_start_failure(true);
  for (int i = 0; i < 12; ++i) Send({&close});
  platform::set_thread_start_failure(false);
  Send({&close});  // no room: dropped, not run
  EXPECT_EQ(platform::read_word(CommandThreadBusy), 0);
  Send({&newGame});
  std::vector<std::int32_t> expected;
  for (int i = 0; i < 8; ++i) expected.insert(expected.end(), failedClose.begin(), failedClose.end());
  EXPECT_EQ(Capture::Instance().Take(expected.size()), expected);
  EXPECT_TRUE(Capture::Instance().QuietFor(std::chrono::milliseconds(100))) << "the dropped ones";
  EXPECT_EQ(platform::read_word(InUseFlag), 1) << "no close ran";
  Send({&close});
  EXPECT_EQ(Capture::Instance().Until(ANSWER_CLOSED), std::vector<std::int32_t>{ANSWER_CLOSED}) << "room again";
  const GuiSettings open = OpenCommand();
  Send({&open});
  EXPECT_EQ(Capture::Instance().Until(ANSWER_OPENED), std::vector<std::int32_t>{ANSWER_OPENED});
  platform::join_started_threads();
}

// What waits for a thread goes out in the order of the commands, whatever the mix: a refused
// search's 5 and 6, a failed close's status and 3. Every start is refused while the commands come,
// each in a message of its own, and allowed again before the host's next message.
TEST_F(KestrinLibraryHostTest, WhatWaitsIsAnsweredInTheOrderOfTheCommands) {
  const SearchRequest search = MateInOne();
  const CodeOnly close(CMD_CLOSE);
  const CodeOnly newGame(CMD_NEW_GAME);
  const std::int32_t failed = StatusCode(STATUS_EXCEPTION, DETAIL_COMMAND_THREAD);
  const std::vector<std::int32_t> refused = SKIPPED, failedClose = {failed, ANSWER_CLOSED};
  const engineapi::test::CommandsAndAnswers cases[] = {
      {"search, close", {&search, &close}, Joined({refused, failedClose})},
      {"close, search", {&close, &search}, Joined({failedClose, refused})},
      {"search, close, search", {&search, &close, &search}, Joined({refused, failedClose, refused})},
  };
  for (const auto& c : cases) {
    platform::join_started_threads();
    engineapi::test::SendEachWithStartsRefused(c.commands);
    Send({&newGame});
    EXPECT_EQ(Capture::Instance().Take(c.answers.size()), c.answers) << c.name;
    EXPECT_EQ(platform::read_word(InUseFlag), 1) << c.name << ": still open";
  }

  // Behind a search that waits for a running solve: the failed close at once, as its thread would
  // have answered (a close waits for no search), then, once the solve is stopped, its 6, the waiting
  // search's answers (stopped before it began) and the refused search sent after it.
  const SearchRequest longSolve = LongSolve();
  const CodeOnly stop(CMD_STOP);
  platform::join_started_threads();
  Send({&longSolve});
  ASSERT_EQ(Capture::Instance().Until(ANSWER_SEARCH_STARTED), std::vector<std::int32_t>{ANSWER_SEARCH_STARTED});
  Send({&search});
  platform::set_thread_start_failure(true);
  Send({&search});
  Send({&close});
  platform::set_thread_start_failure(false);
  Send({&newGame});
  std::vector<std::int32_t> answers = Capture::Instance().Until(ANSWER_CLOSED);
  std::erase_if(answers, [](std::int32_t code) { return code == 7 || code == 8; });  // the solve's depth and move
  EXPECT_EQ(answers, failedClose) << "the close does not wait for the searches";
  Send({&stop});
  ASSERT_FALSE(Capture::Instance().Until(ANSWER_SEARCH_FINISHED).empty()) << "the running solve";
  EXPECT_EQ(Capture::Instance().Take(4), Joined({refused, refused})) << "the waiting search, then the refused one";
  platform::join_started_threads();
  EXPECT_EQ(platform::read_word(CommandThreadBusy), 0);
  Send({&search});
  EXPECT_TRUE(Solved(Capture::Instance().Until(ANSWER_SEARCH_FINISHED))) << "a search after the stop";
}

// A host that opens and sends its first problem at once, without waiting for the 2, in one message
// or two: the open is not refused by the search sent after it, and that search answers after the
// 2, never before it. With the solver held while the open is handled, the search still waits for
// its turn when the open looks; without, the threads run as they come. Every round: 2, then the
// solution.
TEST_F(KestrinLibraryHostTest, AnOpenAndASolveSentTogetherAreAnsweredInTheirOrder) {
  const SearchRequest search = MateInOne();
  const CodeOnly close(CMD_CLOSE);
  const GuiSettings open = OpenCommand();
  for (const bool oneMessage : {true, false}) {
    for (int round = 0; round < 20; ++round) {
      const std::string what =
          std::string(oneMessage ? "one message" : "two messages") + ", round " + std::to_string(round);
      platform::join_started_threads();
      Send({&close});
      ASSERT_EQ(Capture::Instance().Until(ANSWER_CLOSED), std::vector<std::int32_t>{ANSWER_CLOSED}) << what;
      const bool held = round % 2 == 0;
      if (held) platform::interlocked_exchange(SearchBusy, 1);
      if (oneMessage) {
        Send({&open, &search});
      } else {
        Send({&open});
        Send({&search});
      }
      EXPECT_EQ(Capture::Instance().Until(ANSWER_OPENED), std::vector<std::int32_t>{ANSWER_OPENED}) << what;
      if (held) platform::interlocked_exchange(SearchBusy, 0);
      EXPECT_TRUE(Solved(Capture::Instance().Until(ANSWER_SEARCH_FINISHED))) << what;
      EXPECT_EQ(platform::read_word(InUseFlag), 1) << what;
    }
  }
  platform::join_started_threads();
}

// A live command's answer never overtakes what is owed before it: a search refused while nothing
// runs is owed at once, and a close sent after it answers after its pair, whichever thread sends it.
TEST_F(KestrinLibraryHostTest, ACloseAnswersAfterTheRefusedSearchSentBeforeIt) {
  const SearchRequest search = MateInOne();
  const CodeOnly close(CMD_CLOSE);
  const GuiSettings open = OpenCommand();
  for (int round = 0; round < 20; ++round) {
    platform::join_started_threads();
    platform::set_thread_start_failure(true);
    Send({&search});
    platform::set_thread_start_failure(false);
    Send({&close});
    EXPECT_EQ(Capture::Instance().Take(3), Joined({SKIPPED, {ANSWER_CLOSED}})) << "round " << round;
    Send({&open});
    ASSERT_EQ(Capture::Instance().Until(ANSWER_OPENED), std::vector<std::int32_t>{ANSWER_OPENED}) << "round " << round;
  }
  platform::join_started_threads();
}

// A failed open or close is answered when its thread would have answered: at once, as neither
// waits for a search. With a long solve running, a second solve and a close whose threads cannot
// start, then the close again once they can: both closes answer (the first as failed) while the
// solve goes on, and the refused solve answers after the running one's 6.
TEST_F(KestrinLibraryHostTest, AFailedCloseDuringASolveIsAnsweredAtOnce) {
  const SearchRequest longSolve = LongSolve();
  const SearchRequest search = MateInOne();
  const CodeOnly close(CMD_CLOSE);
  const CodeOnly stop(CMD_STOP);
  const GuiSettings open = OpenCommand();
  platform::join_started_threads();
  Send({&longSolve});
  EXPECT_EQ(Capture::Instance().Until(ANSWER_SEARCH_STARTED), std::vector<std::int32_t>{ANSWER_SEARCH_STARTED});
  platform::set_thread_start_failure(true);
  Send({&search});
  Send({&close});
  platform::set_thread_start_failure(false);
  Send({&close});
  std::vector<std::int32_t> closes = Capture::Instance().Until(ANSWER_CLOSED);
  const std::vector<std::int32_t> second = Capture::Instance().Until(ANSWER_CLOSED);
  closes.insert(closes.end(), second.begin(), second.end());
  std::erase_if(closes, [](std::int32_t code) { return code == 7 || code == 8; });  // the solve's depth and move
  EXPECT_EQ(closes, (std::vector<std::int32_t>{StatusCode(STATUS_EXCEPTION, DETAIL_COMMAND_THREAD), ANSWER_CLOSED,
                                               ANSWER_CLOSED}))
      << "while the solve runs";
  EXPECT_EQ(platform::read_word(InUseFlag), 0) << "the second close closed";
  Send({&stop});
  const std::vector<std::int32_t> end = Capture::Instance().Until(ANSWER_SEARCH_FINISHED);
  ASSERT_FALSE(end.empty());
  EXPECT_EQ(std::count(end.begin(), end.end(), ANSWER_SEARCH_STARTED), 0) << "no 5 among the running solve's answers";
  EXPECT_EQ(Capture::Instance().Take(2), SKIPPED) << "the refused solve, after the running one";
  platform::join_started_threads();
  EXPECT_EQ(platform::read_word(CommandThreadBusy), 0);
  Send({&open});
  EXPECT_EQ(Capture::Instance().Until(ANSWER_OPENED), std::vector<std::int32_t>{ANSWER_OPENED});
}


// A solve that ends while an open or close is still being given a thread: the host stops it from
// inside the command's start, after the first refused try, and the command's thread then starts
// late or never. The solve's end joins its refused search to the order of answers while the
// command's place is still unsettled; that place is settled all the same, and everything is
// answered in its turn: the command first (it waits for no search; a live open still running before
// the solve's 6 is refused), then the solve's 6 with the refused search's pair right after it.
std::atomic<bool> stopInRetry{false};

void StopTheSolveInTheRetry() {
  if (!stopInRetry.exchange(false)) return;
  const auto sixes = [] {
    const std::vector<std::int32_t> all = Capture::Instance().All();
    return std::count(all.begin(), all.end(), ANSWER_SEARCH_FINISHED);
  };
  const auto before = sixes();
  StopFlag = 1;
  // The solve's 6 comes now unless it waits for the command; either way its end falls in this try.
  for (int i = 0; i < 300 && sixes() == before; ++i) platform::sleep_ms(1);
  platform::sleep_ms(50);
}

TEST_F(KestrinLibraryHostTest, ASolveThatEndsWhileACommandIsGivenAThread) {
  const SearchRequest longSolve = LongSolve();
  const CodeOnly close(CMD_CLOSE);
  const CodeOnly newGame(CMD_NEW_GAME);
  const GuiSettings open = OpenCommand();
  const std::int32_t failed = StatusCode(STATUS_EXCEPTION, DETAIL_COMMAND_THREAD);
  const std::vector<std::int32_t> finished = {ANSWER_SEARCH_FINISHED};
  struct Case {
    const char* what;
    const MessageRecord* command;
    bool libraryOpen;   // before the command
    int refusedTries;   // of the command's thread start
    std::vector<std::int32_t> answers;  // the command's, the solve's 6 and the refused search's pair
  };
  const Case cases[] = {
      {"a close that fails", &close, true, EVERY_TRY, Joined({{failed, ANSWER_CLOSED}, finished, SKIPPED})},
      {"an open that fails", &open, false, EVERY_TRY, Joined({{failed, ANSWER_OPENED}, finished, SKIPPED})},
      {"a close that starts late", &close, true, 3, Joined({{ANSWER_CLOSED}, finished, SKIPPED})},
      {"an open that starts late", &open, false, 3,
       Joined({{StatusCode(STATUS_BUSY), ANSWER_OPENED}, finished, SKIPPED})},
  };
  for (const Case& c : cases) {
    zelto::test::Watchdog watchdog(std::string(c.what) + ": every answer, and the threads end",
                                   std::chrono::seconds(60));
    platform::join_started_threads();
    if (!c.libraryOpen) {
      Send({&close});
      ASSERT_EQ(Capture::Instance().Until(ANSWER_CLOSED), std::vector<std::int32_t>{ANSWER_CLOSED}) << c.what;
    }
    Send({&longSolve});
    ASSERT_EQ(Capture::Instance().Until(ANSWER_SEARCH_STARTED), std::vector<std::int32_t>{ANSWER_SEARCH_STARTED});
    platform::set_thread_start_failure(true);
    Send({&longSolve});  // refused: owed right after the running solve's 6
    platform::set_thread_start_failure(false);
    platform::set_start_retry_hook(StopTheSolveInTheRetry);
    stopInRetry = true;
    platform::fail_next_thread_starts(c.refusedTries);
    Send({c.command});
    platform::fail_next_thread_starts(0);
    platform::set_start_retry_hook(nullptr);
    EXPECT_FALSE(stopInRetry.load()) << c.what << ": the command's start was retried";
    Send({&newGame});
    std::vector<std::int32_t> answers = Capture::Instance().Until(ANSWER_SEARCH_FINISHED);
    const std::vector<std::int32_t> pair = Capture::Instance().Take(2);
    answers.insert(answers.end(), pair.begin(), pair.end());
    std::erase_if(answers, [](std::int32_t code) { return code == 7 || code == 8; });  // the solve's depth and move
    EXPECT_EQ(answers, c.answers) << c.what;
    // The library goes on: a problem is solved, and the command, sent again, does its work.
    const SearchRequest search = MateInOne();
    Send({&search});
    EXPECT_TRUE(Solved(Capture::Instance().Until(ANSWER_SEARCH_FINISHED))) << c.what;
    if (c.refusedTries == EVERY_TRY) {
      Send({c.command});
      EXPECT_EQ(Capture::Instance().Until(c.libraryOpen ? ANSWER_CLOSED : ANSWER_OPENED).size(), 1u) << c.what;
    }
    // Closed by the close; opened by the open sent again, but not by the late one, which was refused.
    const bool nowOpen = !c.libraryOpen && c.refusedTries == EVERY_TRY;
    EXPECT_EQ(platform::read_word(InUseFlag), nowOpen ? 1 : 0) << c.what;
    platform::join_started_threads();
    if (!nowOpen) {
      Send({&open});
      ASSERT_EQ(Capture::Instance().Until(ANSWER_OPENED), std::vector<std::int32_t>{ANSWER_OPENED}) << c.what;
    }
  }
  platform::join_started_threads();
  EXPECT_EQ(platform::read_word(CommandThreadBusy), 0);
}

// A solve's 5 is owed as soon as nothing unfinished is ahead of it: a close sent after it answers
// after the 5, in one message or two, whatever the threads' timing.
TEST_F(KestrinLibraryHostTest, ASolveThenACloseAnswerInTheirOrder) {
  const SearchRequest search = MateInOne();
  const CodeOnly close(CMD_CLOSE);
  const GuiSettings open = OpenCommand();
  for (const bool oneMessage : {true, false}) {
    for (int round = 0; round < 20; ++round) {
      const std::string what =
          std::string(oneMessage ? "one message" : "two messages") + ", round " + std::to_string(round);
      platform::join_started_threads();
      if (oneMessage) {
        Send({&search, &close});
      } else {
        Send({&search});
        Send({&close});
      }
      std::vector<std::int32_t> answers = Capture::Instance().Until(ANSWER_CLOSED);
      ASSERT_FALSE(answers.empty()) << what;
      EXPECT_EQ(answers.front(), ANSWER_SEARCH_STARTED) << what;
      if (std::find(answers.begin(), answers.end(), ANSWER_SEARCH_FINISHED) == answers.end()) {
        EXPECT_FALSE(Capture::Instance().Until(ANSWER_SEARCH_FINISHED).empty()) << what;
      }
      Send({&open});
      ASSERT_EQ(Capture::Instance().Until(ANSWER_OPENED), std::vector<std::int32_t>{ANSWER_OPENED}) << what;
    }
  }
  platform::join_started_threads();
}

// An open is refused while a search sent before it runs or waits for its turn, and takes the
// library once they have ended.
TEST_F(KestrinLibraryHostTest, AnOpenIsRefusedWhileASolveSentBeforeItIsUnfinished) {
  const SearchRequest longSolve = LongSolve();
  const SearchRequest search = MateInOne();
  const CodeOnly close(CMD_CLOSE);
  const CodeOnly stop(CMD_STOP);
  const GuiSettings open = OpenCommand();
  const std::vector<std::int32_t> refusedOpen = {StatusCode(STATUS_BUSY), ANSWER_OPENED};
  platform::join_started_threads();
  Send({&close});
  ASSERT_EQ(Capture::Instance().Until(ANSWER_CLOSED), std::vector<std::int32_t>{ANSWER_CLOSED});
  Send({&longSolve});
  ASSERT_EQ(Capture::Instance().Until(ANSWER_SEARCH_STARTED), std::vector<std::int32_t>{ANSWER_SEARCH_STARTED});
  Send({&open});
  std::vector<std::int32_t> answers = Capture::Instance().Until(ANSWER_OPENED);
  std::erase_if(answers, [](std::int32_t code) { return code == 7 || code == 8; });
  EXPECT_EQ(answers, refusedOpen) << "a solve that runs";
  Send({&search});  // waits behind the running solve
  Send({&open});
  answers = Capture::Instance().Until(ANSWER_OPENED);
  std::erase_if(answers, [](std::int32_t code) { return code == 7 || code == 8; });
  EXPECT_EQ(answers, refusedOpen) << "a solve that waits for its turn";
  EXPECT_EQ(platform::read_word(InUseFlag), 0);
  Send({&stop});
  ASSERT_FALSE(Capture::Instance().Until(ANSWER_SEARCH_FINISHED).empty());
  EXPECT_EQ(Capture::Instance().Take(2), SKIPPED) << "the waiting one, stopped before it began";
  platform::join_started_threads();
  Send({&open});
  EXPECT_EQ(Capture::Instance().Until(ANSWER_OPENED), std::vector<std::int32_t>{ANSWER_OPENED});
  EXPECT_EQ(platform::read_word(InUseFlag), 1);
}

// A thread may hold the solver for a moment with no search unfinished: a search thread that looks
// for its turn before its command has given it one. An open of the closed, idle library that
// meets it waits it out: only a search that still runs answers an open "already started".
TEST_F(KestrinLibraryHostTest, AnOpenWaitsOutAThreadThatHoldsTheSolverForAMoment) {
  const CodeOnly close(CMD_CLOSE);
  const GuiSettings open = OpenCommand();
  Send({&close});
  ASSERT_EQ(Capture::Instance().Until(ANSWER_CLOSED), std::vector<std::int32_t>{ANSWER_CLOSED});
  platform::join_started_threads();
  platform::interlocked_exchange(SearchBusy, 1);  // as such a thread holds it
  Send({&open});
  // An open refused here is answered at once; give it a moment to show.
  std::vector<std::int32_t> answers = Capture::Instance().Until(ANSWER_OPENED, std::chrono::milliseconds(500));
  platform::interlocked_exchange(SearchBusy, 0);
  if (answers.empty()) answers = Capture::Instance().Until(ANSWER_OPENED);
  EXPECT_EQ(answers, std::vector<std::int32_t>{ANSWER_OPENED});
  EXPECT_EQ(platform::read_word(InUseFlag), 1);
  platform::join_started_threads();
}

// The first move of each search's first solution line, in the order the searches answered.
struct KeyCapture {
  std::mutex mutex;
  std::vector<std::string> keys;  // one per search: "" when it reported no line
  bool inSearch = false;
  static KeyCapture& Instance() {
    static KeyCapture capture;
    return capture;
  }
  static std::string Square(int square) { return {static_cast<char>('a' + square / 8), static_cast<char>('1' + square % 8)}; }
  static std::int32_t Callback(std::int32_t context, BytePair* block) {
    Capture::Callback(context, block);
    Archive archive;
    archive.LoadBytes(block->data, block->length);
    KeyCapture& self = Instance();
    std::lock_guard lock(self.mutex);
    if (!archive.BeginChunk()) return 0;
    const std::int32_t n = archive.ReadInt32();
    for (std::int32_t i = 0; i < n; ++i) {
      const std::int32_t start = archive.Position();
      archive.BeginChunk();
      const std::int32_t code = archive.ReadInt32();
      archive.SetPosition(start);
      if (code == ANSWER_SEARCH_STARTED) {
        self.inSearch = true;
        self.keys.emplace_back();
      } else if (code == ANSWER_SEARCH_FINISHED) {
        self.inSearch = false;
      } else if (code == 14 && self.inSearch && self.keys.back().empty()) {
        LineMessage lines;
        if (lines.Read(archive) && lines.Count() > 0) {
          const InterfaceMove key = lines.Line(0).FirstMove();
          self.keys.back() = Square(key.from) + Square(key.to);
          // Promotion codes 2 queen, 3 knight, 4 bishop, 5 rook.
          if ((key.flags & InterfaceMove::PROMOTION) != 0 && key.promotion >= 2 && key.promotion <= 5)
            self.keys.back() += "qnbr"[key.promotion - 2];
        }
        archive.SetPosition(start);
      }
      archive.BeginChunk();
      archive.EndChunk();
    }
    return 0;
  }
};

// Searches that wait for the solver take it in the order of their commands: with the solver held
// while eight problems are sent, each search answers its own problem's solution, in turn.
TEST_F(KestrinLibraryHostTest, StartedSearchesAnswerInTheOrderOfTheirCommands) {
  std::vector<zelto::test::DirectMate> mates = zelto::test::shared_direct_mates(2);
  ASSERT_GE(mates.size(), 8u);
  mates.resize(8);
  platform::join_started_threads();
  KeyCapture::Instance().keys.clear();
  LibraryChannel().InstallCallback({reinterpret_cast<std::uintptr_t>(&KeyCapture::Callback), 0});
  platform::interlocked_exchange(SearchBusy, 1);
  std::vector<SearchRequest> requests;
  for (const zelto::test::DirectMate& mate : mates) requests.push_back(DirectMate(mate.fen.c_str(), mate.moves));
  for (const SearchRequest& request : requests) Send({&request});
  platform::interlocked_exchange(SearchBusy, 0);
  for (std::size_t i = 0; i < mates.size(); ++i) Capture::Instance().Until(ANSWER_SEARCH_FINISHED, std::chrono::seconds(60));
  platform::join_started_threads();
  LibraryChannel().InstallCallback({reinterpret_cast<std::uintptr_t>(&Capture::Callback), 0});
  const std::vector<std::string> keys = KeyCapture::Instance().keys;
  ASSERT_EQ(keys.size(), mates.size());
  for (std::size_t i = 0; i < mates.size(); ++i)
    EXPECT_NE(std::find(mates[i].keys.begin(), mates[i].keys.end(), keys[i]), mates[i].keys.end())
        << "search " << i << " (" << mates[i].fen << ") answered " << keys[i];
}

// The spin values a host sends for the heuristic search are used as sent below their
// minimum: a threat depth of 0 (or less) switches the threat search off, and 0 or 1 free
// squares is a stricter flight limit than 2. Above the maximum they are cut to it.
TEST_F(KestrinLibraryHostTest, SpinValuesMeanWhatTheySayBelowTheirRange) {
  // Mate in two whose key leaves the king two flights; mate in three whose keys are quiet king
  // moves that threaten no mate in one.
  const char* flights = "R2R4/5k2/5p1p/5N2/6P1/P4K1P/6P1/8 w - - 1 61";
  const char* quietKeys = "1Q6/8/k6p/4K2P/8/8/8/8 w - - 1 72";
  struct Case {
    const char* fen;
    int moves;
    std::int32_t kingSquares, threatDepth;
    std::int32_t readKingSquares, readThreatDepth;
    std::size_t solutions;
  };
  const Case cases[] = {
      {flights, 2, 2, 2, 2, 2, 1},
      {flights, 2, 1, 2, 1, 2, 0},
      {flights, 2, 0, 2, 0, 2, 0},
      {flights, 2, -40, 2, -40, 2, 0},
      {flights, 2, 100, 2, 8, 2, 1},
      {quietKeys, 3, 8, 1, 8, 1, 0},
      {quietKeys, 3, 8, 0, 8, 0, 3},
      {quietKeys, 3, 8, -3, 8, -3, 3},
      {quietKeys, 3, 8, INT_MAX, 8, 9, 3},
  };
  for (const Case& c : cases) {
    OptionValues values;
    values.options.Add(std::make_unique<CheckOption>(HeuristicSearchName(), false));
    values.options.Options().back()->SetBool(true);
    values.options.Add(std::make_unique<SpinOption>(KingSquaresName(), 2, 2, 8));
    values.options.Options().back()->SetInt(c.kingSquares);
    values.options.Add(std::make_unique<SpinOption>(ThreatDepthName(), 2, 2, 9));
    values.options.Options().back()->SetInt(c.threatDepth);
    Send({&values});
    ReadSolverOptions();
    EXPECT_EQ(UseHeuristic, 1);
    EXPECT_EQ(KingSquaresLimit, c.readKingSquares) << c.kingSquares;
    EXPECT_EQ(ThreatDepth, c.readThreatDepth) << c.threatDepth;
    const SearchRequest request = DirectMate(c.fen, c.moves);
    Send({&request});
    const std::vector<std::int32_t> codes = Capture::Instance().Until(ANSWER_SEARCH_FINISHED);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(static_cast<std::size_t>(std::count(codes.begin(), codes.end(), 14)), c.solutions)
        << c.fen << " king squares " << c.kingSquares << " threat depth " << c.threatDepth;
  }
  // A command 11 that names no option of ours brings the defaults back.
  OptionValues none;
  none.options.Add(std::make_unique<CheckOption>("Ponder", true));
  Send({&none});
  ReadSolverOptions();
  EXPECT_EQ(UseHeuristic, 0);
  EXPECT_EQ(KingSquaresLimit, 2);
  EXPECT_EQ(ThreatDepth, 2);
}


// ---- Unload and exit

// A host for the unload tests: it counts what reaches it after `hostLeaves` is set (with
// `exitOnLateAnswer`, a late answer ends the process with code 3), and its callback holds a close's
// 3 while `holdClose` is set, until `releaseClose`. Atomics only: the process may be exiting.
std::atomic<bool> hostLeaves{false};
std::atomic<bool> exitOnLateAnswer{false};
std::atomic<int> lateAnswers{0};
std::atomic<bool> holdClose{false};
std::atomic<bool> releaseClose{false};
std::atomic<bool> closeHeld{false};

std::int32_t LeavingHost(std::int32_t, BytePair* block) {
  if (hostLeaves.load()) {
    if (exitOnLateAnswer.load()) _exit(3);
    ++lateAnswers;
    return 0;
  }
  std::int32_t code = 0;
  if (block->length >= 16) std::memcpy(&code, static_cast<const std::uint8_t*>(block->data) + 12, 4);
  if (code == ANSWER_CLOSED && holdClose.exchange(false)) {
    closeHeld = true;
    while (!releaseClose.load()) platform::sleep_ms(1);
  }
  return 0;
}

// Loads the library as the loader does and leaves it with a long solve running, a solve refused
// behind it (owed right after its 6), a close's 3 held in the callback and, behind that close, a
// search whose thread could not start: its 5 and 6 are still owed. The stopped solve sends its 6
// and the pair behind it itself. Returns the thread that lets the close go once the host has begun
// to leave.
std::thread LoadWithAnswersOwed() {
  closeHeld = false;
  releaseClose = false;
  DeclareSolverOptions();
  LibraryLoaded(KestrinLibrary());
  const GuiSettings open = OpenCommand(&LeavingHost);
  Send({&open});
  platform::join_started_threads();
  const SearchRequest longSolve = LongSolve();
  Send({&longSolve});
  platform::set_thread_start_failure(true);
  Send({&longSolve});
  platform::set_thread_start_failure(false);
  holdClose = true;
  const CodeOnly close(CMD_CLOSE);
  Send({&close});
  while (!closeHeld.load()) platform::sleep_ms(1);
  platform::set_thread_start_failure(true);
  const SearchRequest search = MateInOne();
  Send({&search});
  platform::set_thread_start_failure(false);
  // Another message: a thread may set out to answer what waits, and find the channel held.
  const CodeOnly newGame(CMD_NEW_GAME);
  Send({&newGame});
  return std::thread([] {
    while (!hostLeaves.load()) platform::sleep_ms(1);
    platform::sleep_ms(50);
    releaseClose = true;
  });
}

// Nothing reaches a host once it has begun to unload the library: the refused search's pair that
// the close's thread would send as it ends is given up, as is everything else still owed.
TEST(KestrinUnload, NothingReachesTheHostOnceItBeginsToUnload) {
  std::thread release = LoadWithAnswersOwed();
  hostLeaves = true;
  {
    zelto::test::Watchdog watchdog("unload with answers owed", std::chrono::seconds(20));
    LibraryUnloading(KestrinLibrary());
  }
  release.join();
  EXPECT_EQ(lateAnswers.load(), 0);
  // Loaded again, the library owes nothing from before.
  hostLeaves = false;
  DllMainHandler(KestrinLibrary(), PROCESS_ATTACH);
  LibraryChannel().InstallCallback({reinterpret_cast<std::uintptr_t>(&Capture::Callback), 0});
  Capture::Instance().Forget();
  const CodeOnly newGame(CMD_NEW_GAME);
  Send({&newGame});
  platform::join_started_threads();
  EXPECT_TRUE(Capture::Instance().All().empty());
}

// The same when the host's process exits with the library loaded: the exit hook gives up what is
// owed before it stops the library's work.
TEST(KestrinUnload, NothingReachesTheHostOnceItsProcessExits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The library's objects outlive the exit on purpose; the leak checker would count them.
  const std::string lsan = zelto::test::without_exit_leak_check();
  ::setenv("LSAN_OPTIONS", lsan.substr(lsan.find('=') + 1).c_str(), 1);
  EXPECT_EXIT(
      {
        std::thread release = LoadWithAnswersOwed();
        release.detach();
        exitOnLateAnswer = true;
        hostLeaves = true;
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---- A random mix of commands, with refused thread starts and unloads

// The host of the mix: its answers go to the capture until it begins to leave (an unload). From then
// on each answer is counted and held in the callback until the unload has muted the channel: only a
// message that was being handed over as the unload began may come then, and none after it.
std::atomic<bool> mixLeaving{false};
std::atomic<int> mixLateAnswers{0};

std::int32_t MixHost(std::int32_t context, BytePair* block) {
  if (mixLeaving.load()) {
    ++mixLateAnswers;
    for (int i = 0; i < 2000 && !LibraryChannel().Muted(); ++i) platform::sleep_ms(1);
    return 0;
  }
  return Capture::Callback(context, block);
}

enum class MixCommand { OPEN, CLOSE, SHORT_SOLVE, LONG_SOLVE, STOP, NO_OP };

struct MixSent {
  MixCommand command;
  bool refused;              // sent while every thread start was refused
  std::size_t answersBefore;  // the session's answers the host had when it sent it
};

std::size_t CountOf(const std::vector<std::int32_t>& codes, std::int32_t code) {
  return static_cast<std::size_t>(std::count(codes.begin(), codes.end(), code));
}

bool IsSolve(MixCommand command) { return command == MixCommand::SHORT_SOLVE || command == MixCommand::LONG_SOLVE; }
bool IsOpenOrClose(MixCommand command) { return command == MixCommand::OPEN || command == MixCommand::CLOSE; }

// Where a command's answers lie among the session's answers; NONE when they did not come.
constexpr std::size_t NONE = SIZE_MAX;
struct MixAnswered {
  std::size_t first = NONE, last = NONE;
  bool stopped = false;  // a status 8 before an open's 2
};

// Checks one session's answers against the order the README promises for Kestrin220, and returns
// what it found wrong (empty: nothing). `settled`: every command had time to be answered.
std::vector<std::string> CheckMixSession(const std::vector<MixSent>& sent, const std::vector<std::int32_t>& codes,
                                         bool settled) {
  std::vector<std::string> faults;
  const auto fault = [&faults](const std::string& text) { faults.push_back(text); };
  const std::int32_t failedStatus = StatusCode(STATUS_EXCEPTION, DETAIL_COMMAND_THREAD);
  const std::int32_t busyStatus = StatusCode(STATUS_BUSY);
  std::vector<std::size_t> solves, commands;  // indexes into `sent`, in the order sent
  for (std::size_t i = 0; i < sent.size(); ++i) {
    if (IsSolve(sent[i].command)) solves.push_back(i);
    if (IsOpenOrClose(sent[i].command)) commands.push_back(i);
  }
  // The k-th 5 is the k-th solve's, the k-th 2 or 3 the k-th open's or close's, as each kind
  // answers in the order sent; a status belongs to the answer right after it.
  std::vector<MixAnswered> answered(sent.size());
  std::size_t fives = 0, sixes = 0, replies = 0;
  bool inSearch = false;
  for (std::size_t at = 0; at < codes.size(); ++at) {
    const std::int32_t code = codes[at];
    const std::string where = "answer " + std::to_string(at) + " (code " + std::to_string(code) + ")";
    if (code == ANSWER_SEARCH_STARTED) {
      if (inSearch) fault(where + ": a 5 before the last 6");
      if (fives == solves.size()) {
        fault(where + ": a 5 for no solve");
        continue;
      }
      answered[solves[fives++]].first = at;
      inSearch = true;
    } else if (code == ANSWER_SEARCH_FINISHED) {
      if (!inSearch) {
        fault(where + ": a 6 without its 5");
        continue;
      }
      answered[solves[sixes++]].last = at;
      inSearch = false;
    } else if (code == ANSWER_OPENED || code == ANSWER_CLOSED) {
      if (replies == commands.size()) {
        fault(where + ": an answer for no open or close");
        continue;
      }
      const std::size_t i = commands[replies++];
      if ((code == ANSWER_OPENED) != (sent[i].command == MixCommand::OPEN))
        fault(where + ": answers command " + std::to_string(i) + " of the other kind");
      answered[i].last = at;
      answered[i].first = at;
      std::size_t before = at;
      while (before > 0 && (codes[before - 1] == 7 || codes[before - 1] == 8 || codes[before - 1] == 14)) --before;
      if (at > 0 && codes[at - 1] >= 1000) {
        answered[i].first = at - 1;
      } else if (before > 0 && codes[before - 1] == busyStatus) {
        answered[i].first = before - 1;
      }
      answered[i].stopped = answered[i].first != at && codes[answered[i].first] == busyStatus;
    } else if (code >= 1000) {
      // A failed command's status comes right before its answer; an open's "already started" before
      // its 2, with nothing between but the records of a search that runs meanwhile.
      std::size_t next = at + 1;
      while (code == busyStatus && next < codes.size() && (codes[next] == 7 || codes[next] == 8 || codes[next] == 14))
        ++next;
      const bool answer = next < codes.size() && (codes[next] == ANSWER_OPENED ||
                                                  (code != busyStatus && codes[next] == ANSWER_CLOSED));
      // The last thing out before an unload may lack its answer: that one was muted.
      if (!answer && (settled || next < codes.size()))
        fault(where + ": a status with no open's or close's answer right after it");
      if (code != failedStatus && code != busyStatus) fault(where + ": a status of no command");
    } else if (!inSearch) {
      fault(where + ": a search's record outside its 5 and 6");
    }
  }
  if (settled && (fives != solves.size() || sixes != solves.size() || replies != commands.size()))
    fault("settled, yet " + std::to_string(fives) + " 5s, " + std::to_string(sixes) + " 6s for " +
          std::to_string(solves.size()) + " solves and " + std::to_string(replies) + " answers for " +
          std::to_string(commands.size()) + " opens and closes");

  bool libraryOpen = false;  // each session starts on a library loaded afresh
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const MixSent& c = sent[i];
    const MixAnswered& a = answered[i];
    const std::string what = "command " + std::to_string(i);
    if (a.last == NONE) continue;
    if (IsSolve(c.command)) {
      if (c.refused && a.last != a.first + 1) fault(what + ": a refused solve's 5 and 6 with answers between");
      // A mate in one that no stop can have reached shows its solution.
      const bool stopReached = std::any_of(sent.begin() + static_cast<std::ptrdiff_t>(i), sent.end(),
                                           [&](const MixSent& later) {
                                             return later.command == MixCommand::STOP && later.answersBefore <= a.last;
                                           });
      const auto from = codes.begin() + static_cast<std::ptrdiff_t>(a.first);
      const auto to = codes.begin() + static_cast<std::ptrdiff_t>(a.last);
      if (c.command == MixCommand::SHORT_SOLVE && !c.refused && !stopReached && std::find(from, to, 14) == to)
        fault(what + ": a mate in one answered without its solution");
      continue;
    }
    if (!IsOpenOrClose(c.command)) continue;
    const bool failed = a.first != a.last && codes[a.first] == failedStatus;
    if (c.refused != failed)
      fault(what + (c.refused ? ": no failed status for a command without a thread" : ": failed with a thread"));
    if (c.command == MixCommand::OPEN && !failed) {
      // Refused while the library is open or a solve sent before it is unfinished: its 6 comes later.
      bool solveUnfinished = false;
      for (std::size_t j = 0; j < i; ++j)
        if (IsSolve(sent[j].command) && !sent[j].refused && answered[j].last > a.last) solveUnfinished = true;
      if (a.stopped != (libraryOpen || solveUnfinished))
        fault(what + (a.stopped ? ": an open refused by nothing before it" : ": an open taken while it was not free"));
      if (!a.stopped) libraryOpen = true;
    }
    if (c.command == MixCommand::CLOSE && !failed) libraryOpen = false;
  }

  // Every pair of commands in the order sent: what must come first. A solve is "owed at once" when
  // every solve before it had its 6 before it was sent; only then do opens and closes after it wait
  // for it.
  for (std::size_t y = 0; y < sent.size(); ++y) {
    if (answered[y].last == NONE || !(IsSolve(sent[y].command) || IsOpenOrClose(sent[y].command))) continue;
    for (std::size_t x = 0; x < y; ++x) {
      const MixSent& earlier = sent[x];
      if (!(IsSolve(earlier.command) || IsOpenOrClose(earlier.command))) continue;
      std::size_t mustPrecede = answered[x].last;  // NONE: never came, so nothing after it may
      if (IsSolve(earlier.command) && IsOpenOrClose(sent[y].command)) {
        bool owedAtOnce = true;
        for (std::size_t j = 0; j < x; ++j)
          if (IsSolve(sent[j].command) && (answered[j].last == NONE || answered[j].last >= earlier.answersBefore))
            owedAtOnce = false;
        if (!owedAtOnce) continue;
        if (!earlier.refused) mustPrecede = answered[x].first;
      }
      if (mustPrecede == NONE || mustPrecede > answered[y].first)
        fault("command " + std::to_string(y) + " answered before command " + std::to_string(x) + " sent before it");
    }
  }
  return faults;
}

// What went wrong in a session, what the host sent (with the answers it had by then) and what came.
std::string DescribeMix(const std::vector<std::string>& faults, const std::vector<MixSent>& sent,
                        const std::vector<std::int32_t>& codes) {
  static constexpr const char* NAMES[] = {"open", "close", "mate1", "long", "stop", "nop"};
  std::ostringstream text;
  for (const std::string& fault : faults) text << fault << '\n';
  text << "sent (! while starts were refused, @ answers the host had):";
  for (std::size_t i = 0; i < sent.size(); ++i)
    text << ' ' << i << ':' << NAMES[static_cast<int>(sent[i].command)] << (sent[i].refused ? "!" : "") << '@'
         << sent[i].answersBefore;
  text << "\nanswers:";
  for (std::size_t i = 0; i < codes.size(); ++i) text << ' ' << i << ':' << codes[i];
  return text.str();
}

// One host sends a seeded random mix: opens, closes, mates in one, solves that run until stopped,
// stops and messages of nothing, in sessions that each end with an unload and a new load, some
// once everything is answered, some at once. Thread starts are refused in bursts over several
// commands, and a solve ends inside them (a stop is among them). Checked: each command is
// answered once and in its turn, each refused solve's 5 and 6 with nothing between, each failed
// open or close with its status right before its answer, nothing reaches the host during an
// unload, and every unload returns within its bound.
TEST(KestrinRandomMix, EveryCommandIsAnsweredInItsTurnAndEveryUnloadReturns) {
  constexpr int SESSIONS = 4;
  constexpr int COMMANDS_PER_SESSION = 40;
  constexpr std::size_t MAX_FAILED_OWED = 6;  // below the eight failed answers that may wait
  const SearchRequest shortSolve = MateInOne();
  const SearchRequest longSolve = LongSolve();
  const CodeOnly close(CMD_CLOSE);
  const CodeOnly stop(CMD_STOP);
  const CodeOnly newGame(CMD_NEW_GAME);
  const GuiSettings open = OpenCommand(&MixHost);
  const std::int32_t failedStatus = StatusCode(STATUS_EXCEPTION, DETAIL_COMMAND_THREAD);
  for (const unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    for (int session = 0; session < SESSIONS; ++session) {
      SCOPED_TRACE("session " + std::to_string(session));
      // Loaded afresh, as the loader does: closed, nothing owed.
      platform::interlocked_exchange(InUseFlag, 0);
      DeclareSolverOptions();
      LibraryLoaded(KestrinLibrary());
      const std::size_t base = Capture::Instance().All().size();
      const auto answers = [base] {
        const std::vector<std::int32_t> all = Capture::Instance().All();
        return std::vector<std::int32_t>(all.begin() + static_cast<std::ptrdiff_t>(base), all.end());
      };
      std::vector<MixSent> sent;
      std::size_t failedSent = 0;
      int burstLeft = 0;
      bool longRuns = false;  // a long solve was sent and no stop since
      for (int i = 0; i < COMMANDS_PER_SESSION; ++i) {
        if (burstLeft == 0 && i > 0 && random() % 6 == 0) burstLeft = 2 + static_cast<int>(random() % 4);
        const bool refused = burstLeft > 0;
        if (refused) --burstLeft;
        // The open first: it brings the callback. In a burst behind a long solve, what makes the solve
        // end inside a command's thread start comes often.
        MixCommand command = MixCommand::OPEN;
        if (i > 0) {
          const unsigned pick = random() % 100;
          if (refused && longRuns)
            command = pick < 30 ? MixCommand::SHORT_SOLVE : pick < 55 ? MixCommand::STOP
                    : pick < 75 ? MixCommand::CLOSE : pick < 90 ? MixCommand::OPEN : MixCommand::NO_OP;
          else
            command = pick < 15 ? MixCommand::OPEN : pick < 30 ? MixCommand::CLOSE : pick < 55 ? MixCommand::SHORT_SOLVE
                    : pick < 70 ? MixCommand::LONG_SOLVE : pick < 85 ? MixCommand::STOP : MixCommand::NO_OP;
        }
        if (IsOpenOrClose(command)) {
          const std::vector<std::int32_t> now = answers();
          const std::size_t failedOwed = failedSent - CountOf(now, failedStatus);
          if (refused && failedOwed >= MAX_FAILED_OWED) command = MixCommand::SHORT_SOLVE;
          // A command that finds the slot taken is dropped: wait for the last one's thread to free it.
          for (int w = 0; w < 5000 && platform::read_word(CommandThreadBusy) != 0; ++w) platform::sleep_ms(1);
          ASSERT_EQ(platform::read_word(CommandThreadBusy), 0) << "command " << i << ": the slot stays taken";
        }
        if (command == MixCommand::LONG_SOLVE) longRuns = true;
        if (command == MixCommand::STOP) longRuns = false;
        if (refused && IsOpenOrClose(command)) ++failedSent;
        sent.push_back({command, refused, answers().size()});
        platform::set_thread_start_failure(refused);
        switch (command) {
          case MixCommand::OPEN: Send({&open}); break;
          case MixCommand::CLOSE: Send({&close}); break;
          case MixCommand::SHORT_SOLVE: Send({&shortSolve}); break;
          case MixCommand::LONG_SOLVE: Send({&longSolve}); break;
          case MixCommand::STOP: Send({&stop}); break;
          case MixCommand::NO_OP: Send({&newGame}); break;
        }
        platform::set_thread_start_failure(false);
        if (random() % 4 == 0) platform::sleep_ms(random() % 5);
      }
      // Settled: a stop, then everything answered; else the unload comes at once.
      const bool settle = random() % 2 == 0;
      if (settle) {
        sent.push_back({MixCommand::STOP, false, answers().size()});
        Send({&stop});
        std::size_t solves = 0, commands = 0;
        for (const MixSent& c : sent) {
          solves += IsSolve(c.command) ? 1 : 0;
          commands += IsOpenOrClose(c.command) ? 1 : 0;
        }
        for (int w = 0; w < 20000; ++w) {
          const std::vector<std::int32_t> now = answers();
          if (CountOf(now, ANSWER_SEARCH_FINISHED) == solves &&
              CountOf(now, ANSWER_OPENED) + CountOf(now, ANSWER_CLOSED) == commands)
            break;
          if (w % 100 == 99) Send({&newGame});  // what waits for a thread gets one
          platform::sleep_ms(1);
        }
      }
      {
        zelto::test::Watchdog watchdog("the mix's unload, seed " + std::to_string(seed), std::chrono::seconds(30));
        const auto unloadStart = std::chrono::steady_clock::now();
        mixLeaving = true;
        LibraryUnloading(KestrinLibrary());
        EXPECT_LT(std::chrono::steady_clock::now() - unloadStart, std::chrono::seconds(10)) << "the unload took long";
      }
      mixLeaving = false;
      EXPECT_LE(mixLateAnswers.exchange(0), 1) << "answers during the unload";
      const std::vector<std::string> faults = CheckMixSession(sent, answers(), settle);
      if (!faults.empty()) ADD_FAILURE() << DescribeMix(faults, sent, answers());
    }
  }
  // Attached as before, with nothing left to read, for what runs after.
  DllMainHandler(KestrinLibrary(), PROCESS_ATTACH);
  LibraryChannel().InstallCallback({reinterpret_cast<std::uintptr_t>(&Capture::Callback), 0});
  Capture::Instance().Forget();
}

}  // namespace
}  // namespace kestrin::test
