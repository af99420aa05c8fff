// Zeltomax's command flow in-process, as a host drives it through `CommandEntry`: the answers
// to open, close and hash size, search requests and their 5/6 pairs, stop, ponder hit, move
// now, new game and option values, failures of allocation and of thread start, a random mix
// of commands from several host threads, and malformed host messages.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "answer_code_host.h"
#include "engineapi/answer_records.h"
#include "engineapi/archive.h"
#include "engineapi/engine_library.h"
#include "engineapi/engine_thread.h"
#include "engineapi/option_list.h"
#include "engineapi/request_handler.h"
#include "fake_tb_library.h"
#include "malformed_corpus.h"
#include "nativeengine/engine_commands.h"
#include "nativeengine/engine_options.h"
#include "nativeengine/engine_state.h"
#include "nativeengine/hash_tables.h"
#include "nativeengine/host_callback.h"
#include "nativeengine/move_ordering.h"
#include "nativeengine/ply_stack.h"
#include "nativeengine/root_setup.h"
#include "nativeengine/search_probe.h"
#include "nativeengine/search_request_queue.h"
#include "nativeengine/service_thread.h"
#include "nativetablebases/probe_function.h"
#include "nativetablebases/tb_probe.h"
#include "nativetablebases/tb_registry.h"
#include "platform/aligned_memory.h"
#include "platform/system_version.h"
#include "platform/thread.h"
#include "process_harness.h"
#include "start_failures.h"
#include "watchdog.h"

namespace zeltomax {
namespace {

using namespace engineapi;
using namespace std::chrono_literals;

constexpr std::int32_t STATS = 9;
using Host = engineapi::test::AnswerCodeHost;
using Command = engineapi::test::CodeCommand;
using engineapi::test::EVERY_TRY;
using engineapi::test::Joined;
using engineapi::test::SendBytes;
using engineapi::test::START_FAILURES;
using engineapi::test::StartFailure;
constexpr std::int32_t Status(std::int32_t status, std::int32_t detail = 0) {
  return engineapi::test::StatusCode(status, detail);
}

void Send(std::initializer_list<const MessageRecord*> commands) { engineapi::test::SendCommands(commands); }
void Send(const MessageRecord& command) { Send({&command}); }
void Send(std::int32_t code) { Send(Command(code)); }

GuiSettings OpenCommand(std::uint64_t kilobytes = 5120, HostCallback callback = &Host::Callback) {
  GuiSettings open;
  open.connection.callback = {RegisterHostCallback(callback), 7};
  open.hash.kilobytes = kilobytes;
  return open;
}

SearchRequest Search(std::int32_t t3 = 0x02, std::int32_t t2 = 0, std::int32_t t4 = 0) {
  SearchRequest request;
  request.time.values[1] = 4;
  request.time.values[2] = t2;
  request.time.values[3] = t3;
  request.time.values[4] = t4;
  return request;
}

constexpr std::int32_t LINE = 13;
// A search of the start position to depth 4: the final statistics, the best line, 6.
const std::vector<std::int32_t> SEARCHED = {ANSWER_SEARCH_STARTED, STATS, LINE, ANSWER_SEARCH_FINISHED};

// Without the depth (7) and current-move (8) messages, which a search sends from 200 ms on:
// slow builds reach that even at depth 4.
std::vector<std::int32_t> WithoutProgress(std::vector<std::int32_t> codes) {
  std::erase_if(codes, [](std::int32_t code) { return code == 7 || code == 8; });
  return codes;
}
const std::vector<std::int32_t> SKIPPED = {ANSWER_SEARCH_STARTED, ANSWER_SEARCH_FINISHED};

std::size_t CountOf(const std::vector<std::int32_t>& codes, std::int32_t code) {
  return static_cast<std::size_t>(std::count(codes.begin(), codes.end(), code));
}


class ZeltomaxLibraryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    DllMainHandler(ZeltomaxLibrary(), PROCESS_ATTACH);
    BytePair reply{nullptr, 0};
    DescribeEngine(ZeltomaxLibrary(), &reply);
  }
  void SetUp() override { Host::Instance().Forget(); }
  void TearDown() override {
    Settle();
    Close();
    platform::join_started_threads();
  }

  // Waits until no start-up, unload or hash-resize thread runs.
  static void RunRandomCommandMix(bool refuseStarts, unsigned seed);
  static void Settle() {
    for (int i = 0; i < 2000 && platform::read_word(CommandThreadBusy) != 0; ++i) std::this_thread::sleep_for(10ms);
  }

  static bool Open(std::uint64_t kilobytes = 5120) {
    Send(OpenCommand(kilobytes));
    return !Host::Instance().Until(ANSWER_OPENED).empty();
  }
  // Closes until the engine is down (a close that finds a command thread busy is dropped).
  static void Close() {
    for (int attempt = 0; attempt < 100 && platform::read_word(EngineReady) != 0; ++attempt) {
      Send(CMD_CLOSE);
      Host::Instance().Until(ANSWER_CLOSED, 200ms);
    }
  }
  static std::vector<std::int32_t> SearchOnce(const SearchRequest& request = Search()) {
    Send(request);
    return WithoutProgress(Host::Instance().Until(ANSWER_SEARCH_FINISHED));
  }
};

TEST_F(ZeltomaxLibraryTest, SearchesBeforeOpenAndAfterCloseAnswerFiveAndSixOnly) {
  // Before the first open no tables exist; the answers reach a callback installed by hand.
  ASSERT_EQ(platform::read_word(EngineReady), 0);
  LibraryChannel().InstallCallback(ResolveHostCallback({RegisterHostCallback(&Host::Callback), 7}));
  EXPECT_EQ(SearchOnce(), SKIPPED) << "before open";
  ASSERT_TRUE(Open());
  EXPECT_EQ(SearchOnce(), SEARCHED);
  Close();
  EXPECT_EQ(SearchOnce(), SKIPPED) << "after close";
}

TEST_F(ZeltomaxLibraryTest, OpenCloseAndHashSizeAnswers) {
  ASSERT_TRUE(Open());
  EXPECT_EQ(platform::read_word(EngineReady), 1);
  EXPECT_EQ(platform::read_word(CommandThreadBusy), 0) << "free before the answer";
  Send(OpenCommand());
  EXPECT_EQ(Host::Instance().Until(ANSWER_OPENED), (std::vector<std::int32_t>{Status(STATUS_BUSY), ANSWER_OPENED}));
  HashSizeCommand hash;
  hash.hash.kilobytes = 20480;
  Send(hash);
  EXPECT_EQ(Host::Instance().Until(ANSWER_HASH_SIZE_DONE), std::vector<std::int32_t>{ANSWER_HASH_SIZE_DONE});
  EXPECT_EQ(MainHashBytes, std::size_t{16} << 20) << "20 MB: 4 MB of pawn hash, 16 MB of main hash";
  BytePair reply{nullptr, 0};
  DescribeEngine(ZeltomaxLibrary(), &reply);
  Archive description;
  description.LoadBytes(reply.data, reply.length);
  description.BeginChunk();
  RefString text;
  for (int i = 0; i < 4; ++i) description.ReadString(text, 1 << 20);
  std::uint64_t word0 = 0;
  description.ReadValue(word0);
  EXPECT_EQ(word0, 1u) << "EngineReady in bit 0 of word 0";
  Send(CMD_CLOSE);
  EXPECT_EQ(Host::Instance().Until(ANSWER_CLOSED), std::vector<std::int32_t>{ANSWER_CLOSED});
  EXPECT_EQ(platform::read_word(EngineReady), 0);
  EXPECT_EQ(ServiceRunning.load(), 0);
  Send(hash);
  EXPECT_EQ(Host::Instance().Until(ANSWER_HASH_SIZE_DONE), std::vector<std::int32_t>{ANSWER_HASH_SIZE_DONE})
      << "after close: answered, nothing allocated";
}

TEST_F(ZeltomaxLibraryTest, StopBeforeTheThreadTakesTheRequest) {
  ASSERT_TRUE(Open());
  TakeEngine();  // a search thread cannot take the request before the stop
  Send(Search(0x04));
  ASSERT_EQ(SearchRequests().QueuedCount(), 1u);
  Send(CMD_STOP);
  ReleaseEngine();
  EXPECT_EQ(Host::Instance().Until(ANSWER_SEARCH_FINISHED), SKIPPED);
  EXPECT_EQ(SearchOnce(), SEARCHED) << "a later request is not cancelled";
}

TEST_F(ZeltomaxLibraryTest, BackToBackSearchesAnswerInOrder) {
  ASSERT_TRUE(Open());
  TakeEngine();
  for (int i = 0; i < 5; ++i) Send(Search(0x02, i % 2));
  ReleaseEngine();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(WithoutProgress(Host::Instance().Until(ANSWER_SEARCH_FINISHED)), SEARCHED) << i;
  EXPECT_TRUE(Host::Instance().QuietFor(100ms));
}

TEST_F(ZeltomaxLibraryTest, OpenCloseOpenCloseRunsTheServiceThreadAgain) {
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(Open());
    EXPECT_EQ(ServiceRunning.load(), 1) << "round " << round;
    EXPECT_EQ(ServiceExit.load(), 0) << "round " << round;
    const auto start = std::chrono::steady_clock::now();
    Send(CMD_CLOSE);
    ASSERT_FALSE(Host::Instance().Until(ANSWER_CLOSED, 3s).empty()) << "round " << round;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_EQ(ServiceRunning.load(), 0);
  }
}

TEST_F(ZeltomaxLibraryTest, NewGameDuringASearchLeavesTheTablesToTheNextSearch) {
  Send(CMD_NEW_GAME);
  EXPECT_EQ(NewGamePending.load(), 0) << "before open: nothing";
  ASSERT_TRUE(Open());
  ASSERT_EQ(SearchOnce(), SEARCHED);  // the tables are no longer clean
  TakeEngine();                       // as a running search holds them
  // The white king's square h8: no search from the start position to depth 4 orders a move to it.
  QuietOrderTable[WHITE_KING][63] = 7;
  Send(CMD_NEW_GAME);
  EXPECT_EQ(QuietOrderTable[WHITE_KING][63], 7u) << "untouched under the search";
  EXPECT_EQ(NewGamePending.load(), 1);
  EXPECT_EQ(NewGameDone, 0);
  ReleaseEngine();
  EXPECT_EQ(SearchOnce(), SEARCHED);
  EXPECT_EQ(NewGamePending.load(), 0);
  EXPECT_EQ(QuietOrderTable[WHITE_KING][63], 2048u) << "cleared by the next search before it searched";
  // Idle engine (the search thread lets go of it just after its 6): at once, and a second new
  // game renews nothing more.
  while (platform::read_word(SearchBusy) != 0) std::this_thread::sleep_for(1ms);
  QuietOrderTable[WHITE_KING][63] = 9;
  TablesClean = 0;
  Send(CMD_NEW_GAME);
  EXPECT_EQ(QuietOrderTable[WHITE_KING][63], 2048u);
  EXPECT_EQ(NewGameDone, 1);
}

TEST_F(ZeltomaxLibraryTest, StopPonderHitAndMoveNowWords) {
  ASSERT_TRUE(Open());
  SearchMode.store(MODE_TIMED);
  std::atomic_ref<int>(RootMoveCount).store(1);
  ReportedMoves.count.store(0);
  Send(CMD_MOVE_NOW);
  EXPECT_EQ(MoveNowPending.load(), 0) << "one root move and nothing reported: ignored";
  EXPECT_EQ(SearchMode.load(), MODE_TIMED);
  std::atomic_ref<int>(RootMoveCount).store(3);
  Send(CMD_MOVE_NOW);
  EXPECT_EQ(MoveNowPending.load(), 1);
  EXPECT_EQ(SearchMode.load(), MODE_ABORT);

  // A ponder hit after the time ran out while pondering ends the search at once.
  ProgressFlags.store(PROGRESS_PONDERING);
  SearchStatus.store(STATUS_SEARCHING | STATUS_PONDERING | STATUS_TIME_UP);
  AbortSearch.store(0);
  Send(CMD_PONDER_HIT);
  EXPECT_EQ(ProgressFlags.load() & (PROGRESS_PONDER_HIT | PROGRESS_STOPPED_AT_PONDER_HIT),
            PROGRESS_PONDER_HIT | PROGRESS_STOPPED_AT_PONDER_HIT);
  EXPECT_EQ(AbortSearch.load(), 1);
  EXPECT_EQ(SearchMode.load(), MODE_ABORT);
  SearchStatus.store(0);
  ProgressFlags.store(0);
  std::atomic_ref<int>(RootMoveCount).store(0);
  MoveNowPending.store(0);

  // A pondering request queued behind a busy engine searches timed after a ponder hit.
  TakeEngine();
  Send(Search(0x01, 1));
  Send(CMD_PONDER_HIT);
  EXPECT_FALSE(SearchRequests().RunningPonders());
  ReleaseEngine();
  // The smallest budget: lines of deep iterations may come before the final statistics and line.
  const std::vector<std::int32_t> timed = Host::Instance().Until(ANSWER_SEARCH_FINISHED);
  ASSERT_GE(timed.size(), 4u);
  EXPECT_EQ(timed.front(), ANSWER_SEARCH_STARTED);
  EXPECT_EQ(std::vector<std::int32_t>(timed.end() - 3, timed.end()),
            (std::vector<std::int32_t>{STATS, LINE, ANSWER_SEARCH_FINISHED}));
  EXPECT_EQ(ActiveSearchMode.load(), MODE_TIMED);
  // No time limit, to the depth of t1.
  EXPECT_EQ(SearchOnce(Search(0x04 | 0x02)), SEARCHED);
  EXPECT_EQ(ActiveSearchMode.load(), MODE_NO_LIMIT);
}

TEST_F(ZeltomaxLibraryTest, OptionValuesTakeEffectAtTheNextSearch) {
  ASSERT_TRUE(Open());
  OptionValues values;
  values.options.Add(std::make_unique<SpinOption>(OptionName(ID_DRAW_VALUE), 0, -200, 200));
  values.options.Options().back()->SetInt(-1);
  Send(values);
  EXPECT_EQ(DrawValueSetting, 0);
  OptionValues unknown;
  unknown.options.Add(std::make_unique<CheckOption>("Ponder", true));
  Send(unknown);
  EXPECT_EQ(SearchOnce(), SEARCHED);
  EXPECT_EQ(DrawValueSetting, -2) << "the first command applied although a second one named nothing of ours";
  values.options.Options().back()->SetInt(0);
  Send(values);
  EXPECT_EQ(SearchOnce(), SEARCHED);
  EXPECT_EQ(DrawValueSetting, 0);
}

TEST_F(ZeltomaxLibraryTest, ASearchThreadThatCannotStartStillAnswersItsPair) {
  ASSERT_TRUE(Open());
  // Refused once, or throwing once for want of memory: tried again, and searched.
  platform::fail_next_thread_starts(1);
  EXPECT_EQ(SearchOnce(), SEARCHED);
  platform::throw_next_thread_starts(1);
  EXPECT_EQ(SearchOnce(), SEARCHED);
  // Refused on every try, nothing ahead: a thread of its own answers it.
  platform::fail_next_thread_starts(platform::THREAD_START_TRIES);
  Send(Search());
  EXPECT_EQ(Host::Instance().Until(ANSWER_SEARCH_FINISHED), SKIPPED);
  EXPECT_EQ(SearchRequests().QueuedCount(), 0u);
  EXPECT_EQ(SearchOnce(), SEARCHED);
  // No thread at all: the next search's thread answers it before its own, unless the service
  // thread woke first (once the last search has let go: a command refused behind it would be
  // answered by its thread).
  for (int i = 0; i < 2000 && SearchRequests().HasRunning(); ++i) std::this_thread::sleep_for(1ms);
  platform::set_thread_start_failure(true);
  Send(Search());
  platform::set_thread_start_failure(false);
  Send(Search());
  EXPECT_EQ(Host::Instance().Until(ANSWER_SEARCH_FINISHED), SKIPPED);
  EXPECT_EQ(WithoutProgress(Host::Instance().Until(ANSWER_SEARCH_FINISHED)), SEARCHED);
  // Behind a running search it is answered after that search's 6, not inside its pair.
  Send(Search(0x04));
  ASSERT_EQ(Host::Instance().Until(ANSWER_SEARCH_STARTED), std::vector<std::int32_t>{ANSWER_SEARCH_STARTED});
  platform::set_thread_start_failure(true);
  Send(Search());
  platform::set_thread_start_failure(false);
  Send(CMD_STOP);
  const std::vector<std::int32_t> running = Host::Instance().Until(ANSWER_SEARCH_FINISHED);
  EXPECT_EQ(std::count(running.begin(), running.end(), ANSWER_SEARCH_STARTED), 0)
      << "a 5 inside the running search's pair";
  EXPECT_EQ(Host::Instance().Until(ANSWER_SEARCH_FINISHED), SKIPPED);
}

// A host that answers "hash size done" with a search whose thread cannot start, from inside
// its callback: the library's thread still holds the channel there.
std::atomic<bool> searchOnHashSize{false};
std::atomic<bool> threadsStartAgain{false};
std::atomic<bool> searchSent{false};
std::int32_t SearchOnHashSizeDone(std::int32_t context, BytePair* block) {
  Host::Callback(context, block);
  const std::vector<std::int32_t> all = Host::Instance().All();
  if (all.empty() || all.back() != ANSWER_HASH_SIZE_DONE || !searchOnHashSize.exchange(false)) return 0;
  // Every try of the search's thread fails; so do the one that would answer it and the one tried
  // again after the message, unless threads start again.
  platform::fail_next_thread_starts(platform::THREAD_START_TRIES + (threadsStartAgain.load() ? 0 : 2));
  engineapi::test::SendFromCallback(Search());
  platform::fail_next_thread_starts(0);
  searchSent = true;
  return 0;
}

TEST_F(ZeltomaxLibraryTest, ASearchThatCannotStartSentFromTheCallbackIsAnsweredLater) {
  GuiSettings open = OpenCommand();
  open.connection.callback = {RegisterHostCallback(&SearchOnHashSizeDone), 7};
  Send(open);
  ASSERT_FALSE(Host::Instance().Until(ANSWER_OPENED).empty());
  for (const bool startAgain : {true, false}) {
    for (int i = 0; i < 2000 && SearchRequests().HasRunning(); ++i) std::this_thread::sleep_for(1ms);
    {
      zelto::test::Watchdog watchdog("a search refused from inside the callback", std::chrono::seconds(20));
      threadsStartAgain = startAgain;
      searchOnHashSize = true;
      searchSent = false;
      HashSizeCommand hash;
      hash.hash.kilobytes = 8192;
      Send(hash);
      EXPECT_FALSE(Host::Instance().Until(ANSWER_HASH_SIZE_DONE).empty());
      while (!searchSent.load()) std::this_thread::sleep_for(1ms);
      // Without threads it waits for the next message, or the service thread's next pass.
      if (!startAgain) Send(Search());
      EXPECT_EQ(Host::Instance().Until(ANSWER_SEARCH_FINISHED), SKIPPED) << "threads start again: " << startAgain;
    }
    if (!startAgain) {
      EXPECT_EQ(WithoutProgress(Host::Instance().Until(ANSWER_SEARCH_FINISHED)), SEARCHED);
    }
  }
}

// A search command whose thread cannot start because the memory for it runs out is answered as
// one whose thread did not start: 5 and 6 in its turn, and the next search in its own.
TEST_F(ZeltomaxLibraryTest, ASearchThreadStartThatThrowsIsAnsweredInItsTurn) {
  ASSERT_TRUE(Open());
  // Every try of the search's thread throws; then the thread that would answer it starts, or
  // throws too, and the one tried again after the message answers it.
  for (const int throwing : {platform::THREAD_START_TRIES, platform::THREAD_START_TRIES + 1}) {
    for (int i = 0; i < 2000 && SearchRequests().HasRunning(); ++i) std::this_thread::sleep_for(1ms);
    platform::throw_next_thread_starts(throwing);
    Send(Search());
    platform::throw_next_thread_starts(0);
    EXPECT_EQ(Host::Instance().Until(ANSWER_SEARCH_FINISHED, 5s), SKIPPED) << throwing;
    EXPECT_EQ(SearchRequests().QueuedCount(), 0u) << "left queued without a thread";
    EXPECT_EQ(SearchOnce(), SEARCHED) << "the next search is answered in its own turn";
  }
  // Behind a running search: answered after its 6.
  Send(Search(0x04));
  ASSERT_EQ(Host::Instance().Until(ANSWER_SEARCH_STARTED), std::vector<std::int32_t>{ANSWER_SEARCH_STARTED});
  platform::throw_next_thread_starts(platform::THREAD_START_TRIES);
  Send(Search());
  platform::throw_next_thread_starts(0);
  Send(CMD_STOP);
  const std::vector<std::int32_t> running = Host::Instance().Until(ANSWER_SEARCH_FINISHED);
  EXPECT_EQ(std::count(running.begin(), running.end(), ANSWER_SEARCH_STARTED), 0);
  EXPECT_EQ(Host::Instance().Until(ANSWER_SEARCH_FINISHED, 5s), SKIPPED);
  EXPECT_EQ(SearchOnce(), SEARCHED);
}

// Open, close and hash size whose thread the system refuses, or whose start throws for want of
// memory. Once: tried again, the command runs. On every try: a library thread answers it as
// failed, a status and then its 2, 3 or 4 (here the thread that the host's next message starts),
// and the engine stays as it was.
TEST_F(ZeltomaxLibraryTest, ACommandWhoseThreadCannotStart) {
  HashSizeCommand hash;
  hash.hash.kilobytes = 20480;
  const Command close(CMD_CLOSE);
  const std::int32_t failed = Status(STATUS_EXCEPTION, DETAIL_COMMAND_THREAD);
  for (const StartFailure& failure : START_FAILURES) {
    failure.fail(1);
    ASSERT_TRUE(Open()) << failure.how;
    EXPECT_EQ(platform::read_word(EngineReady), 1) << failure.how;
    failure.fail(1);
    Send(hash);
    failure.fail(0);
    EXPECT_EQ(Host::Instance().Until(ANSWER_HASH_SIZE_DONE), std::vector<std::int32_t>{ANSWER_HASH_SIZE_DONE});
    EXPECT_EQ(MainHashBytes, std::size_t{16} << 20) << failure.how;
    failure.fail(1);
    Send(close);
    failure.fail(0);
    EXPECT_EQ(Host::Instance().Until(ANSWER_CLOSED), std::vector<std::int32_t>{ANSWER_CLOSED});
    EXPECT_EQ(platform::read_word(EngineReady), 0) << failure.how;

    failure.fail(EVERY_TRY);
    Send(OpenCommand());
    failure.fail(0);
    Send(CMD_NONE);
    EXPECT_EQ(Host::Instance().Until(ANSWER_OPENED), (std::vector<std::int32_t>{failed, ANSWER_OPENED})) << failure.how;
    EXPECT_EQ(platform::read_word(EngineReady), 0) << failure.how << ": not opened";
    ASSERT_TRUE(Open()) << failure.how;
    const std::size_t opened = MainHashBytes;
    ASSERT_NE(opened, std::size_t{16} << 20);
    for (const MessageRecord* command : std::initializer_list<const MessageRecord*>{&hash, &close}) {
      failure.fail(EVERY_TRY);
      Send(*command);
      failure.fail(0);
      Send(CMD_NEW_GAME);
      const std::int32_t answer = command == &hash ? ANSWER_HASH_SIZE_DONE : ANSWER_CLOSED;
      EXPECT_EQ(Host::Instance().Until(answer), (std::vector<std::int32_t>{failed, answer})) << failure.how;
      EXPECT_EQ(platform::read_word(EngineReady), 1) << failure.how << ": still open";
    }
    EXPECT_EQ(MainHashBytes, opened) << failure.how << ": the table as it was";
    EXPECT_EQ(SearchOnce(), SEARCHED) << failure.how;
    Close();
  }
}

// What waits for a thread goes out in the order of the commands, whatever the mix: a refused
// search's 5 and 6, a failed hash size's status and 4. Every start is refused while the commands
// come, each in a message of its own, and allowed again before the host's next message.
TEST_F(ZeltomaxLibraryTest, WhatWaitsIsAnsweredInTheOrderOfTheCommands) {
  ASSERT_TRUE(Open());
  const SearchRequest search = Search();
  HashSizeCommand hash;
  hash.hash.kilobytes = 8192;
  const Command newGame(CMD_NEW_GAME);
  const std::vector<std::int32_t> failedHash = {Status(STATUS_EXCEPTION, DETAIL_COMMAND_THREAD), ANSWER_HASH_SIZE_DONE};
  const engineapi::test::CommandsAndAnswers cases[] = {
      {"search, hash size", {&search, &hash}, Joined({SKIPPED, failedHash})},
      {"hash size, search", {&hash, &search}, Joined({failedHash, SKIPPED})},
      {"search, hash size, search", {&search, &hash, &search}, Joined({SKIPPED, failedHash, SKIPPED})},
  };
  for (const auto& c : cases) {
    for (int i = 0; i < 2000 && platform::started_thread_count() > 1; ++i) std::this_thread::sleep_for(1ms);
    engineapi::test::SendEachWithStartsRefused(c.commands);
    Send(newGame);
    EXPECT_EQ(Host::Instance().Take(c.answers.size()), c.answers) << c.name;
    EXPECT_TRUE(Host::Instance().QuietFor(50ms)) << c.name;
  }

  // Behind a search that waits for the engine: the failed hash size at once, as its thread would
  // have taken the engine before that search (a search gives way to a command), then the search's
  // answers, then the refused search sent after it.
  TakeEngine();
  Send(search);
  platform::set_thread_start_failure(true);
  Send(search);
  Send(hash);
  platform::set_thread_start_failure(false);
  Send(newGame);
  EXPECT_EQ(Host::Instance().Take(2), failedHash) << "the hash size does not wait for a search that waits";
  EXPECT_TRUE(Host::Instance().QuietFor(100ms)) << "nothing more before the search's turn";
  ReleaseEngine();
  EXPECT_EQ(WithoutProgress(Host::Instance().Until(ANSWER_SEARCH_FINISHED)), SEARCHED);
  EXPECT_EQ(Host::Instance().Take(2), SKIPPED);
  EXPECT_EQ(SearchOnce(), SEARCHED);
}

// A failed hash size is answered when its thread would have answered: right after the 6 of the
// search that runs, which its thread would have waited for, and after the refused search sent
// before it, but before a search that waits (it gives way to a command's thread). Until then it
// holds the command slot, as its thread would have, so a close sent meanwhile is dropped.
TEST_F(ZeltomaxLibraryTest, AFailedCommandDuringASearchIsAnsweredAfterItsSix) {
  ASSERT_TRUE(Open());
  HashSizeCommand hash;
  hash.hash.kilobytes = 8192;
  const std::vector<std::int32_t> failedHash = {Status(STATUS_EXCEPTION, DETAIL_COMMAND_THREAD), ANSWER_HASH_SIZE_DONE};
  Send(Search(0x04));  // without a limit: it runs until the stop
  ASSERT_EQ(Host::Instance().Until(ANSWER_SEARCH_STARTED), std::vector<std::int32_t>{ANSWER_SEARCH_STARTED});
  Send(Search(0x04));  // waits for the engine
  platform::set_thread_start_failure(true);
  Send(Search());
  Send(hash);
  platform::set_thread_start_failure(false);
  Send(CMD_CLOSE);  // dropped: the slot is the hash size's
  Send(CMD_NEW_GAME);
  std::this_thread::sleep_for(300ms);
  Send(CMD_STOP);
  const std::vector<std::int32_t> running = Host::Instance().Until(ANSWER_SEARCH_FINISHED);
  ASSERT_FALSE(running.empty());
  for (const std::int32_t code : {ANSWER_SEARCH_STARTED, ANSWER_HASH_SIZE_DONE, ANSWER_CLOSED,
                                  Status(STATUS_EXCEPTION, DETAIL_COMMAND_THREAD)})
    EXPECT_EQ(CountOf(running, code), 0u) << code << " among the running search's answers";
  // The stop cancelled the waiting search: it answers 5 and 6 only, as does the refused one.
  EXPECT_EQ(Host::Instance().Take(6), Joined({failedHash, SKIPPED, SKIPPED}));
  EXPECT_TRUE(Host::Instance().QuietFor(100ms)) << "the close was dropped";
  EXPECT_EQ(platform::read_word(EngineReady), 1);
  EXPECT_EQ(platform::read_word(CommandThreadBusy), 0);
  EXPECT_EQ(SearchOnce(), SEARCHED);
}

// The thread that sends what waits, held between the pairs it sends: the callback notes the thread
// that hands over the first 6 while the gate is armed, and that thread stands still at its next take
// of the queue's lock until the test opens the gate (or two seconds pass).
std::atomic<bool> gateArmed{false};
std::atomic<bool> gateHeld{false};
std::atomic<bool> gateOpen{false};
std::atomic<std::thread::id> pairSender{};

std::int32_t NotingThePairSender(std::int32_t context, BytePair* block) {
  Host::Callback(context, block);
  const std::vector<std::int32_t> all = Host::Instance().All();
  std::thread::id none{};
  if (gateArmed.load() && !all.empty() && all.back() == ANSWER_SEARCH_FINISHED)
    pairSender.compare_exchange_strong(none, std::this_thread::get_id());
  return 0;
}

void HoldThePairSender() {
  if (!gateArmed.load() || std::this_thread::get_id() != pairSender.load()) return;
  gateArmed = false;
  gateHeld = true;
  for (int i = 0; i < 2000 && !gateOpen.load(); ++i) std::this_thread::sleep_for(1ms);
}

// A live command's answer never overtakes what is owed before it, and never comes between a 5 and
// its 6: searches refused while nothing runs are owed at once, and a hash size sent after them
// answers after their pairs, whichever thread sends what. A thread of the library's own sets out to
// send the pairs and stands still after the first, before the hash size is sent, until the hash size
// has done its work or for 200 ms: the hash size's thread waits for its turn meanwhile.
TEST_F(ZeltomaxLibraryTest, AHashSizeAnswersAfterTheRefusedSearchesSentBeforeIt) {
  GuiSettings open = OpenCommand();
  open.connection.callback = {RegisterHostCallback(&NotingThePairSender), 7};
  Send(open);
  ASSERT_FALSE(Host::Instance().Until(ANSWER_OPENED).empty());
  HashSizeCommand hash;
  const std::vector<std::int32_t> expected = Joined({SKIPPED, SKIPPED, SKIPPED, {ANSWER_HASH_SIZE_DONE}});
  SetQueueLockHook(HoldThePairSender);
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < 2000 && platform::started_thread_count() > 1; ++i) std::this_thread::sleep_for(1ms);
    platform::set_thread_start_failure(true);
    for (int i = 0; i < 3; ++i) Send(Search());
    platform::set_thread_start_failure(false);
    pairSender = std::thread::id{};
    gateOpen = false;
    gateHeld = false;
    gateArmed = true;
    Send(CMD_NONE);  // a thread of the library's own starts to send the pairs
    for (int i = 0; i < 2000 && !gateHeld.load(); ++i) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(gateHeld.load()) << "round " << round << ": the pairs' sender was not held";
    hash.hash.kilobytes = round % 2 == 0 ? 4096 : 8192;
    Send(hash);
    // The hash size frees its slot once its work is done, just before its answer.
    for (int i = 0; i < 200 && platform::read_word(CommandThreadBusy) != 0; ++i) std::this_thread::sleep_for(1ms);
    gateOpen = true;
    EXPECT_EQ(Host::Instance().Take(expected.size()), expected) << "round " << round;
  }
  SetQueueLockHook(nullptr);
  gateArmed = false;
  EXPECT_EQ(SearchOnce(), SEARCHED);
}

// An open whose service thread cannot start, even tried again, says so before its 2: the session
// is open and searches, but has no service lines, history statistics or timed answers.
TEST_F(ZeltomaxLibraryTest, AnOpenWhoseServiceThreadCannotStartSaysSo) {
  for (const StartFailure& failure : START_FAILURES) {
    TakeEngine();  // the open's own thread starts and waits for the engine
    Send(OpenCommand());
    failure.fail(EVERY_TRY);
    ReleaseEngine();
    const std::vector<std::int32_t> answers = Host::Instance().Until(ANSWER_OPENED);
    failure.fail(0);
    EXPECT_EQ(answers, (std::vector<std::int32_t>{Status(STATUS_EXCEPTION, DETAIL_COMMAND_THREAD), ANSWER_OPENED}))
        << failure.how;
    EXPECT_EQ(platform::read_word(EngineReady), 1) << failure.how;
    EXPECT_EQ(ServiceRunning.load(), 0) << failure.how;
    EXPECT_EQ(SearchOnce(), SEARCHED) << failure.how;
    Close();
  }
}

// A host that waits for its answers without sending anything gets them from the service thread,
// which wakes every two seconds: a refused search's pair and a failed command's answer.
TEST_F(ZeltomaxLibraryTest, WaitingAnswersComeWithoutAnotherHostMessage) {
  ASSERT_TRUE(Open());
  HashSizeCommand hash;
  hash.hash.kilobytes = 8192;
  for (int i = 0; i < 2000 && platform::started_thread_count() > 1; ++i) std::this_thread::sleep_for(1ms);
  platform::set_thread_start_failure(true);
  Send(Search());
  Send(hash);
  platform::set_thread_start_failure(false);
  std::vector<std::int32_t> codes = Host::Instance().Take(4, 20s);
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<std::int32_t>{ANSWER_HASH_SIZE_DONE, ANSWER_SEARCH_STARTED, ANSWER_SEARCH_FINISHED,
                                              Status(STATUS_EXCEPTION, DETAIL_COMMAND_THREAD)}));
  EXPECT_EQ(platform::read_word(CommandThreadBusy), 0);
  EXPECT_EQ(SearchOnce(), SEARCHED);
}

// Refused searches that no thread could answer are answered as soon as a thread can start: at
// the host's next command, whatever it is, not only at its next search.
// The engine is not open: no service thread takes them up either.
TEST_F(ZeltomaxLibraryTest, RefusedSearchesAreAnsweredAtTheNextCommandOfAnyKind) {
  LibraryChannel().InstallCallback(ResolveHostCallback({RegisterHostCallback(&Host::Callback), 7}));
  for (const std::int32_t next : {CMD_NONE, CMD_PONDER_HIT, CMD_VALUE, CMD_NEW_GAME}) {
    // No thread of the last round takes up these refusals.
    for (int i = 0; i < 2000 && platform::started_thread_count() > 0; ++i) std::this_thread::sleep_for(1ms);
    platform::set_thread_start_failure(true);
    Send(Search());
    Send(Search());
    platform::set_thread_start_failure(false);
    EXPECT_TRUE(Host::Instance().QuietFor(100ms)) << "no thread could answer yet";
    Send(next);
    EXPECT_EQ(Host::Instance().Take(4, 5s),
              (std::vector<std::int32_t>{ANSWER_SEARCH_STARTED, ANSWER_SEARCH_FINISHED, ANSWER_SEARCH_STARTED,
                                         ANSWER_SEARCH_FINISHED}))
        << "after command " << next;
  }
  EXPECT_EQ(SearchOnce(), SKIPPED);
}

// An analysing host answers each started search with a stop and a new search, faster than the
// threads drain the requests that the stops cancel: its last request, the only live one, is
// still searched, and every command is answered in the order sent.
TEST_F(ZeltomaxLibraryTest, ALiveSearchIsNeverRefusedBehindCancelledOnes) {
  ASSERT_TRUE(Open());
  constexpr int BURST = 3 * static_cast<int>(MAX_WAITING_SEARCHES);
  // Held: nothing drains the queue while the burst comes. Then as it comes, behind a running search.
  for (const bool held : {true, false}) {
    if (held) {
      TakeEngine();
    } else {
      Send(Search(0x04));
      ASSERT_EQ(Host::Instance().Until(ANSWER_SEARCH_STARTED), std::vector<std::int32_t>{ANSWER_SEARCH_STARTED});
    }
    for (int i = 0; i < BURST; ++i) {
      Send(CMD_STOP);
      Send(Search());
    }
    if (held) ReleaseEngine();
    if (!held) {
      EXPECT_FALSE(Host::Instance().Until(ANSWER_SEARCH_FINISHED).empty()) << "the running search";
    }
    for (int i = 0; i + 1 < BURST; ++i) {
      const std::vector<std::int32_t> block = Host::Instance().Until(ANSWER_SEARCH_FINISHED);
      // Held, every one was stopped before its thread took it; else one may have begun first.
      if (held) {
        EXPECT_EQ(block, SKIPPED) << i;
      } else {
        ASSERT_FALSE(block.empty()) << "no answer to command " << i;
        EXPECT_EQ(block.front(), ANSWER_SEARCH_STARTED) << i;
        EXPECT_EQ(std::count(block.begin(), block.end(), ANSWER_SEARCH_STARTED), 1) << i;
      }
    }
    EXPECT_EQ(WithoutProgress(Host::Instance().Until(ANSWER_SEARCH_FINISHED)), SEARCHED)
        << "the last request, held: " << held;
    EXPECT_TRUE(Host::Instance().QuietFor(100ms));
  }
}

// While any waiting request is cancelled, a new search command is never refused: a cancelled
// one gives up its place and its thread, wherever it waits, and is answered 5 and 6 in its turn.
// The engine is held while the commands come ('x' a stop, 's' a search); a search is cancelled
// when a stop follows it, and every live one is searched, every command answered in order.
TEST_F(ZeltomaxLibraryTest, EveryCancelledRequestMakesRoomForALiveOne) {
  const auto times = [](int n, const std::string& part) {
    std::string text;
    for (int i = 0; i < n; ++i) text += part;
    return text;
  };
  const std::string scripts[] = {
      times(7, "xs") + "ss",  // the last of three live searches finds every place taken
      times(20, "xs") + "s",  // a live search in the newest place, and one more
      "sx" + times(8, "s"),   // only the oldest is cancelled, with nothing ahead of it
  };
  ASSERT_TRUE(Open());
  for (const std::string& script : scripts) {
    SCOPED_TRACE(script);
    TakeEngine();
    for (const char command : script) {
      if (command == 'x')
        Send(CMD_STOP);
      else
        Send(Search());
    }
    ReleaseEngine();
    for (std::size_t i = 0; i < script.size(); ++i) {
      if (script[i] != 's') continue;
      const bool cancelled = script.find('x', i) != std::string::npos;
      EXPECT_EQ(WithoutProgress(Host::Instance().Until(ANSWER_SEARCH_FINISHED)), cancelled ? SKIPPED : SEARCHED)
          << "the search command at " << i;
    }
    EXPECT_TRUE(Host::Instance().QuietFor(100ms));
  }
}

// A cancelled request at the head of the queue that gives its place up to a new search command is
// owed at once: its 5 and 6 go out before the next request is taken, also when a search thread had
// already taken the engine before the place was given up. This test's thread plays that search
// thread; the waiting search threads may send the pair first (they send what waits as they wait),
// so what counts is what has come since the place was given up.
TEST_F(ZeltomaxLibraryTest, ARequestThatGivesUpItsPlaceAtTheHeadIsAnsweredBeforeTheNextIsTaken) {
  ASSERT_TRUE(Open());
  TakeEngine();
  Send(Search(0x04));
  Send(CMD_STOP);
  for (std::size_t i = 1; i < MAX_WAITING_SEARCHES; ++i) Send(Search(0x04));
  const std::uint64_t laneMark = SearchRequests().LaneMark();
  const std::size_t before = Host::Instance().All().size();
  platform::set_thread_start_failure(true);
  Send(Search(0x04));  // takes the cancelled one's place and thread
  platform::set_thread_start_failure(false);
  ASSERT_NE(SearchRequests().TakeNext(laneMark), nullptr);
  const std::vector<std::int32_t> all = Host::Instance().All();
  EXPECT_EQ(std::vector<std::int32_t>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), SKIPPED)
      << "the cancelled request's pair, before the next is taken";
  SearchRequests().FinishRunning();
  Send(CMD_STOP);
  ReleaseEngine();
  for (std::size_t i = 0; i < MAX_WAITING_SEARCHES; ++i)
    EXPECT_EQ(Host::Instance().Until(ANSWER_SEARCH_FINISHED), SKIPPED) << "the waiting ones, stopped";
}

// A service pass that this test's thread makes: at its first look at the request queue it runs
// `atPassLook` once. Meanwhile a search thread that takes the queue's lock while `pauseSearch`
// is set waits there until it is cleared.
std::atomic<bool> passLookArmed{false};
std::atomic<bool> pauseSearch{false};
std::atomic<bool> searchPaused{false};
thread_local bool onPassThread = false;
void (*atPassLook)() = nullptr;
void PassLookHook() {
  if (onPassThread) {
    if (passLookArmed.exchange(false)) atPassLook();
    return;
  }
  // Deep enough into its search to have a move path to report (the search's thread writes it).
  constexpr EngineMove UNSET = 0xffffffffu;
  if (!pauseSearch.load() || IterationDepth.load() < 3 ||
      std::atomic_ref<EngineMove>(MainSearchContext.movePath[0]).load(std::memory_order_relaxed) == UNSET)
    return;
  searchPaused = true;
  while (pauseSearch.load()) std::this_thread::sleep_for(1ms);
  searchPaused = false;
}

// Waits until the host has `count` answers `code` in all; false on time-out.
bool Answered(std::int32_t code, std::size_t count, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (CountOf(Host::Instance().All(), code) < count) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

constexpr std::int32_t SERVICE_LINE = 25;
std::atomic<bool> nextSearchRuns{false};

// At the pass's look the search it looks at is stopped and, once its 6 has come, the next request
// is sent. With nextSearchRuns the pass goes on once that one stands still in the middle of its
// search, a line to report, past the quiet time; else as soon as it has been taken, while its
// thread sets it up.
void StopAndSearchAgain() {
  Send(CMD_STOP);
  if (!Answered(ANSWER_SEARCH_FINISHED, 1, 2s)) return;
  Send(Search(0x04, 0, REQUEST_SERVICE_LINE));
  if (!Answered(ANSWER_SEARCH_STARTED, 2, 5s) || !nextSearchRuns.load()) return;
  pauseSearch = true;
  for (int i = 0; i < 10000 && !searchPaused.load(); ++i) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(std::chrono::milliseconds(SERVICE_QUIET_MS + 100));
}

// A service pass may look at a search just as it ends and the next request is set up: it walks
// only the search it looked at, while that still runs, and nothing of it reaches the host after
// that search's 6.
TEST_F(ZeltomaxLibraryTest, AServicePassNeverOutlivesItsSearch) {
  ASSERT_TRUE(Open());
  StopServiceThread();  // the passes are this test's
  SetQueueLockHook(PassLookHook);
  atPassLook = StopAndSearchAgain;
  for (const bool runs : {true, false}) {
    Host::Instance().Forget();
    Send(Search(0x04, 0, REQUEST_SERVICE_LINE));
    ASSERT_TRUE(Answered(ANSWER_SEARCH_STARTED, 1, 5s));
    std::this_thread::sleep_for(std::chrono::milliseconds(SERVICE_QUIET_MS + 100));
    nextSearchRuns = runs;
    passLookArmed = true;
    std::thread pass([] {
      onPassThread = true;
      ServiceState state;
      RunServicePass(state);
    });
    pass.join();
    EXPECT_FALSE(passLookArmed.load()) << "the pass looked at the queue";
    EXPECT_EQ(searchPaused.load(), runs) << "the next search stood still for the pass";
    pauseSearch = false;
    Send(CMD_STOP);
    ASSERT_TRUE(Answered(ANSWER_SEARCH_FINISHED, CountOf(Host::Instance().All(), ANSWER_SEARCH_STARTED), 5s));
    const std::vector<std::int32_t> all = Host::Instance().All();
    const auto firstSix = std::find(all.begin(), all.end(), ANSWER_SEARCH_FINISHED);
    EXPECT_EQ(std::count(firstSix, all.end(), SERVICE_LINE), 0) << "a line after the 6; the next search ran: " << runs;
  }
  SetQueueLockHook(nullptr);
}

// The threads of this process.
std::size_t TaskCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// A host that floods the library with search commands: every one is answered 5 and 6 in the
// order sent, those beyond the waiting ones without a search, and the threads stay few.
TEST_F(ZeltomaxLibraryTest, AFloodOfSearchCommandsIsAnsweredInOrderWithFewThreads) {
  ASSERT_TRUE(Open());
  constexpr int FLOOD = 1000;
  constexpr int WAITING = static_cast<int>(MAX_WAITING_SEARCHES);
  // Even commands search to depth 4, odd ones a board without kings, which is no position.
  SearchRequest refused = Search();
  refused.position.position.flags = PositionRecord::HAS_POSITION;
  const std::size_t before = TaskCount();
  std::size_t most = before;
  for (int i = 0; i < FLOOD; ++i) {
    Send(i % 2 == 0 ? Search(0x02) : refused);
    most = std::max(most, TaskCount());
  }
  int searched = 0;
  for (int i = 0; i < FLOOD; ++i) {
    const std::vector<std::int32_t> block = WithoutProgress(Host::Instance().Until(ANSWER_SEARCH_FINISHED));
    ASSERT_FALSE(block.empty()) << "no answer to command " << i;
    EXPECT_EQ(block.front(), ANSWER_SEARCH_STARTED) << i;
    EXPECT_EQ(std::count(block.begin(), block.end(), ANSWER_SEARCH_STARTED), 1) << i;
    if (block == SEARCHED) {
      EXPECT_EQ(i % 2, 0) << "a search answered in the place of command " << i;
      ++searched;
    } else {
      EXPECT_EQ(block, SKIPPED) << i;
      EXPECT_TRUE(i % 2 == 1 || i >= WAITING) << "command " << i << " was within the bound";
    }
  }
  EXPECT_GE(searched, WAITING / 2);
  EXPECT_LE(most, before + MAX_WAITING_SEARCHES + 3) << "threads while the commands came";
  EXPECT_TRUE(Host::Instance().QuietFor(100ms));
  EXPECT_EQ(SearchOnce(), SEARCHED) << "still searching afterwards";
}

// A host that answers every message with a stop and a new game, from inside its callback.
std::int32_t StopAndNewGameOnEveryAnswer(std::int32_t context, BytePair* block) {
  Host::Callback(context, block);
  const Command stop(CMD_STOP), newGame(CMD_NEW_GAME);
  Send({&stop, &newGame});
  return 0;
}

TEST_F(ZeltomaxLibraryTest, AHostThatSendsStopAndNewGameFromEveryCallbackIsStillAnswered) {
  zelto::test::Watchdog watchdog("a host that answers every message with stop and new game", std::chrono::seconds(60));
  GuiSettings open = OpenCommand();
  open.connection.callback = {RegisterHostCallback(&StopAndNewGameOnEveryAnswer), 7};
  Send(open);
  ASSERT_FALSE(Host::Instance().Until(ANSWER_OPENED).empty());
  for (int i = 0; i < 6; ++i) {
    Send(Search(i % 2 == 0 ? 0x02 : 0x04, 0, REQUEST_SERVICE_LINE | REQUEST_HISTORY | REQUEST_ROOT_SCORES));
    EXPECT_FALSE(Host::Instance().Until(ANSWER_SEARCH_FINISHED).empty()) << i;
  }
  HashSizeCommand hash;
  hash.hash.kilobytes = 8192;
  Send(hash);
  EXPECT_FALSE(Host::Instance().Until(ANSWER_HASH_SIZE_DONE).empty());
  Send(CMD_CLOSE);
  EXPECT_FALSE(Host::Instance().Until(ANSWER_CLOSED).empty());
}

// Allocations above `largestAllowed` fail; the largest request is remembered.
std::atomic<std::size_t> largestAllowed{0};
std::atomic<std::size_t> largestRequest{0};
void* LimitedAllocator(std::size_t bytes) {
  std::size_t seen = largestRequest.load();
  while (bytes > seen && !largestRequest.compare_exchange_weak(seen, bytes)) {
  }
  return bytes > largestAllowed.load() ? nullptr : std::calloc(1, bytes);
}

TEST_F(ZeltomaxLibraryTest, AllocationFailuresAnswerSevenAndTheEngineGoesOn) {
  largestAllowed = 0;
  platform::RawAllocator previous = platform::set_raw_allocator(LimitedAllocator);
  Send(OpenCommand());
  EXPECT_EQ(Host::Instance().Until(ANSWER_OPENED), (std::vector<std::int32_t>{Status(STATUS_NO_TABLES), ANSWER_OPENED}));
  EXPECT_EQ(platform::read_word(EngineReady), 0) << "a failed start-up leaves the engine not started";
  EXPECT_EQ(SearchOnce(), SKIPPED);
  platform::set_raw_allocator(previous);
  ASSERT_TRUE(Open());
  platform::set_raw_allocator(LimitedAllocator);
  HashSizeCommand hash;
  hash.hash.kilobytes = 16384;
  Send(hash);
  EXPECT_EQ(Host::Instance().Until(ANSWER_HASH_SIZE_DONE),
            (std::vector<std::int32_t>{Status(STATUS_NO_TABLES), ANSWER_HASH_SIZE_DONE}));
  EXPECT_EQ(platform::read_word(EngineReady), 1) << "ready with what the failed resize left";
  // The missing table is allocated again before the next search; when that fails too, the host
  // hears why nothing is searched.
  EXPECT_EQ(SearchOnce(), (std::vector<std::int32_t>{Status(STATUS_NO_TABLES), ANSWER_SEARCH_STARTED,
                                                     ANSWER_SEARCH_FINISHED}));
  platform::set_raw_allocator(previous);
  EXPECT_EQ(SearchOnce(), SEARCHED);
}

void* ThrowingAllocator(std::size_t) { throw std::bad_alloc(); }

// An exception ends the hash-resize thread's work: the engine is closed whole (service thread,
// tablebases, tables), so that the next open starts clean.
TEST_F(ZeltomaxLibraryTest, AnExceptionInTheHashResizeClosesTheEngine) {
  ASSERT_TRUE(Open());
  platform::RawAllocator previous = platform::set_raw_allocator(ThrowingAllocator);
  HashSizeCommand hash;
  hash.hash.kilobytes = 8192;
  Send(hash);
  const std::vector<std::int32_t> answers = Host::Instance().Until(ANSWER_HASH_SIZE_DONE);
  platform::set_raw_allocator(previous);
  EXPECT_EQ(answers, (std::vector<std::int32_t>{Status(STATUS_EXCEPTION, DETAIL_COMMAND_THREAD), ANSWER_HASH_SIZE_DONE}));
  EXPECT_EQ(platform::read_word(EngineReady), 0);
  EXPECT_EQ(ServiceRunning.load(), 0) << "the service thread stopped";
  EXPECT_EQ(TablebasesOpen, 0) << "the tablebases released";
  EXPECT_EQ(MainSearchContext.root, nullptr) << "the tables freed";
  Send(OpenCommand());
  EXPECT_EQ(Host::Instance().Until(ANSWER_OPENED), std::vector<std::int32_t>{ANSWER_OPENED});
  EXPECT_EQ(ServiceRunning.load(), 1);
  EXPECT_EQ(SearchOnce(), SEARCHED);
}

TEST_F(ZeltomaxLibraryTest, StartUpOnAnOlderSystemKeepsTheMainHashAt252MB) {
  const platform::PlatformId id = platform::set_platform_id(platform::PlatformId::Windows);
  largestAllowed = std::size_t{64} << 20;  // the test does not need the memory itself
  largestRequest = 0;
  platform::RawAllocator previous = platform::set_raw_allocator(LimitedAllocator);
  const bool opened = Open(300 * 1024);
  platform::set_raw_allocator(previous);
  platform::set_platform_id(id);
  ASSERT_TRUE(opened);
  const std::size_t cap = std::size_t{252} << 20;
  EXPECT_GE(largestRequest.load(), cap);
  EXPECT_LT(largestRequest.load(), cap + 4096) << "the first main-hash request is the cap";
  EXPECT_EQ(platform::read_word(EngineReady), 1);
}

// Open registers the tables of the host's tablebase folder (followed by "Tablebase") or of the
// settings file's "Path", installs the built-in probe behind the search's probe call and sets
// the men limit; close releases them.
TEST_F(ZeltomaxLibraryTest, OpenRegistersTheBuiltInTablebases) {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/zeltomax-tb-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path home = pattern;
  fs::create_directories(home / "Tablebase");
  fs::create_directories(home / "elsewhere");
  // kqk.nbw holds 25629 positions; a byte of 126 is a mate in 1, 0 a draw.
  std::ofstream(home / "Tablebase" / "kqk.nbw", std::ios::binary) << std::string(25629, static_cast<char>(126));
  std::ofstream(home / "elsewhere" / "kqk.nbw", std::ios::binary) << std::string(25629, '\0');
  const char* savedData = std::getenv("XDG_DATA_HOME");
  const std::string saved = savedData ? savedData : "";
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);

  nativetablebases::TbMaterialCounts counts{};
  counts.count[4] = 1;  // a white queen
  nativetablebases::TbSquareList white{}, black{};
  white.square[0] = 0;   // a1
  white.square[20] = 9;  // b2
  black.square[0] = 37;  // f5
  const auto probe = [&](std::int32_t& result) {
    result = -1;
    return nativetablebases::ProbeFunction(&counts, &white, &black, 0, 0, &result) != 0;
  };

  GuiSettings open = OpenCommand();
  open.settings[0].text1 = RefString((home.string() + "/").c_str());
  Send(open);
  ASSERT_FALSE(Host::Instance().Until(ANSWER_OPENED).empty());
  EXPECT_EQ(MaxTablebasePieces, 3);
  EXPECT_EQ(ProbePieceLimit, 1);
  EXPECT_EQ(nativetablebases::ProbeFunction, &nativetablebases::ProbeBuiltinTablebase);
  std::int32_t result = 0;
  EXPECT_TRUE(probe(result));
  EXPECT_EQ(result, 1);
  Send(CMD_NEW_GAME);  // closes the table files; the tables stay
  EXPECT_EQ(SearchOnce(), SEARCHED);
  EXPECT_TRUE(probe(result));
  Close();
  EXPECT_FALSE(probe(result)) << "released at close";

  // The settings file names another folder and a larger cache.
  fs::create_directories(home / "data" / "Kelvarode");
  std::ofstream(home / "data" / "Kelvarode" / "Ormidane.ini")
      << "[Tablebase]\nCacheSizeKB=2048\nPath=" << (home / "elsewhere").string() << "\n";
  Send(open);
  ASSERT_FALSE(Host::Instance().Until(ANSWER_OPENED).empty());
  EXPECT_EQ(nativetablebases::TablebaseCacheEntries(), 2048u * 1024 / 8260);
  EXPECT_TRUE(probe(result));
  EXPECT_EQ(result, 0);
  Close();

  if (savedData)
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
  fs::remove_all(home);
}

// A tablebase library in the host connection's folder takes the built-in reader's place: its
// probe is what the search's probe calls, its men set the limit and are read again at each
// search start, and new game and close reach it; close puts the built-in probe back.
TEST_F(ZeltomaxLibraryTest, OpenPrefersTheExternalTablebaseLibrary) {
  const std::string folder = FAKE_TB_DIR "/first";
  void* fake = dlopen((folder + "/Osprine.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(fake, nullptr) << dlerror();
  const auto setUp = reinterpret_cast<fake_tb::SetUpFunction>(dlsym(fake, fake_tb::SET_UP));
  const auto calls = reinterpret_cast<fake_tb::CallsFunction>(dlsym(fake, fake_tb::CALLS));
  const auto lastProbe = reinterpret_cast<fake_tb::LastProbeFunction>(dlsym(fake, fake_tb::LAST_PROBE));
  ASSERT_TRUE(setUp != nullptr && calls != nullptr && lastProbe != nullptr);
  setUp(0, 5, 3);  // five men; every probe finds a mate in 3

  GuiSettings open = OpenCommand();
  open.connection.folder = RefString(folder.c_str());
  Send(open);
  ASSERT_FALSE(Host::Instance().Until(ANSWER_OPENED).empty());
  EXPECT_EQ(MaxTablebasePieces, 5);
  EXPECT_EQ(ProbePieceLimit, 3);
  EXPECT_EQ(reinterpret_cast<void*>(nativetablebases::ProbeFunction), dlsym(fake, "TBProbeList"));
  EXPECT_EQ(calls(fake_tb::INIT), 1);

  // White: Ka1, Rb2; black: Kc3; black to move.
  SearchContext context{};
  PlyRecord record{};
  record.context = &context;
  record.whiteKing = 0;
  record.blackKing = 18;
  record.pieces[WHITE_KING] = Bitboard{1} << 0;
  record.pieces[WHITE_ROOK] = Bitboard{1} << 9;
  record.pieces[BLACK_KING] = Bitboard{1} << 18;
  record.side = BLACK;
  EXPECT_EQ(SearchProbeTablebase(&record), 32767 - 3);
  EXPECT_EQ(calls(fake_tb::PROBE_LIST), 1);
  std::uint32_t probe[12] = {};
  lastProbe(probe);
  EXPECT_EQ(probe[3], 1u) << "one white rook";
  EXPECT_EQ(probe[10], 1u) << "black to move";
  EXPECT_EQ(context.tablebaseHits, 1u);

  setUp(0, 4, 3);  // the library now has four men
  EXPECT_EQ(SearchOnce(), SEARCHED);
  EXPECT_EQ(MaxTablebasePieces, 4) << "read again at the search start";
  // The search thread lets go of the engine just after its 6: then the new game runs at once.
  while (platform::read_word(SearchBusy) != 0) std::this_thread::sleep_for(1ms);
  Send(CMD_NEW_GAME);
  EXPECT_EQ(calls(fake_tb::NEW_GAME), 1);
  Send(CMD_NEW_GAME);
  EXPECT_EQ(calls(fake_tb::NEW_GAME), 1) << "once per game";
  Close();
  EXPECT_EQ(calls(fake_tb::EXIT), 1);
  EXPECT_EQ(nativetablebases::ProbeFunction, &nativetablebases::ProbeBuiltinTablebase);
  dlclose(fake);
}

// A host for the mix's unloads and the unload tests: until `hostLeaves` it passes every answer to
// the test's host; after, it counts them (with `exitOnLateAnswer`, a late answer ends the process
// with code 3).
std::atomic<bool> hostLeaves{false};
std::atomic<bool> exitOnLateAnswer{false};
std::atomic<int> lateAnswers{0};

std::int32_t LeavingHost(std::int32_t context, BytePair* block) {
  if (!hostLeaves.load()) return Host::Callback(context, block);
  if (exitOnLateAnswer.load()) _exit(3);
  ++lateAnswers;
  return 0;
}

// The thread that holds the channel while the host begins to leave: it lets go once the unload has
// muted the channel, or after five seconds.
std::atomic<bool> channelHeld{false};
std::atomic<bool> channelMuted{false};

void HoldTheChannelUntilMuted(void*) {
  LibraryChannel().Acquire();
  channelHeld = true;
  for (int i = 0; i < 5000 && !LibraryChannel().Muted(); ++i) std::this_thread::sleep_for(1ms);
  channelMuted = LibraryChannel().Muted();
  LibraryChannel().Release();
}

// Unloads the library as a loader does, whatever work is under way, the host leaving as the unload
// begins. A message handed over as the unload begins may still arrive, so the host begins to leave
// while its holder has the channel, which lets go only once the unload has muted it: none is on its
// way then, and every answer that reaches the host later is late.
void UnloadAsTheHostLeaves(const std::string& what) {
  channelHeld = false;
  channelMuted = false;
  // Started as the library's threads are: the unload waits for it before it destroys the channel,
  // also when it never mutes it.
  ASSERT_TRUE(platform::start_thread(HoldTheChannelUntilMuted, 64 * 1024, nullptr));
  while (!channelHeld.load()) std::this_thread::sleep_for(1ms);
  hostLeaves = true;
  const auto start = std::chrono::steady_clock::now();
  {
    zelto::test::Watchdog watchdog(what, std::chrono::seconds(20));
    engineapi::LibraryUnloading(ZeltomaxLibrary());
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "the unload took long";
  hostLeaves = false;
  EXPECT_TRUE(channelMuted.load()) << "the unload never muted the channel";
  EXPECT_EQ(lateAnswers.exchange(0), 0) << "answers reached the host once it had begun to leave";
}

// Several host threads send a random mix of every command, in phases. Between two phases the host
// unloads the library and loads it again: once one phase is settled, and at once after the other,
// with searches queued or running and answers owed. Every search command gets one 5/6 pair (at most
// one when the unload comes at once), nothing but the search's own records comes between a 5 and
// its 6, nothing reaches the host once it begins to leave, and the library ends idle. With
// `refuseStarts`, one host thread sends its searches, opens, closes and hash sizes while no thread
// can start: each of those searches is refused (counted one by one), and each of those commands
// fails and is answered by its status followed at once by its own answer, in the order sent.
// Every random choice comes from `seed`.
void ZeltomaxLibraryTest::RunRandomCommandMix(bool refuseStarts, unsigned seed) {
  constexpr int PHASES = 3;
  constexpr int HOST_THREADS = 4;
  constexpr int COMMANDS_PER_THREAD = 170;  // in each phase
  constexpr std::size_t MIN_REFUSED = 4;    // in each phase
  const std::int32_t failed = Status(STATUS_EXCEPTION, DETAIL_COMMAND_THREAD);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 choices(seed);
  // Which of the two unloads comes at once.
  const bool abruptFirst = choices() % 2 == 0;
  for (int phase = 0; phase < PHASES; ++phase) {
    const bool last = phase + 1 == PHASES;
    const bool abrupt = !last && (phase == 0) == abruptFirst;
    SCOPED_TRACE("phase " + std::to_string(phase) + (abrupt ? ", unloaded at once" : ", settled"));
    // Loaded as the loader does, the first time too: an unload undoes only such a load.
    LibraryLoaded(ZeltomaxLibrary());
    BytePair reply{nullptr, 0};
    DescribeEngine(ZeltomaxLibrary(), &reply);
    Host::Instance().Forget();
    std::atomic<int> searches{0};
    std::size_t refusedSent = 0;  // by the refusing host thread alone, as are the two below
    std::vector<std::int32_t> failedAnswers;
    std::vector<std::size_t> refusedOneByOne;  // the refusals each of its searches added
    auto host = [&](unsigned hostSeed, bool refuses) {
      std::mt19937 random(hostSeed);
      for (int i = 0; i < COMMANDS_PER_THREAD ||
                      (refuses && (refusedSent < MIN_REFUSED || failedAnswers.empty()) && i < 2 * COMMANDS_PER_THREAD);
           ++i) {
        while (platform::started_thread_count() > 24) std::this_thread::sleep_for(1ms);
        // The refusing thread goes on with stops, refused searches and failed commands until enough
        // searches were refused and a command failed.
        const bool topUp = i >= COMMANDS_PER_THREAD;
        if (topUp) Send(CMD_STOP);
        const unsigned pick = !topUp ? random() % 100 : refusedSent < MIN_REFUSED ? 8 + random() % 32 : random() % 8;
        std::unique_lock<std::mutex> alone;  // held while no thread can start
        bool command = false, search = false;
        // Every other command and every sixth search meet refused starts (each costs the tries of a
        // start, about 100 ms). A command fails only into a free slot (or it would be dropped) and
        // once the failed one before it has been answered, so that their answers come in the order
        // sent; a search is refused only into a free place (or it would take a cancelled one's
        // thread). The other threads flood the queue: a search waits a little for a place.
        const bool refusal = refuses && (topUp || (pick < 8 ? i % 2 == 0 : pick < 40 && i % 6 == 0));
        const bool previousAnswered = refusal && CountOf(Host::Instance().All(), failed) == failedAnswers.size();
        for (int w = 0; refusal && w < 5 && !command && !search; ++w) {
          if (w > 0) std::this_thread::sleep_for(1ms);
          alone = std::unique_lock(engineapi::test::HostMutex());
          // No command's thread is at work either: an open's would try to start its service thread.
          const bool slotFree = platform::read_word(CommandThreadBusy) == 0;
          command = pick < 8 && previousAnswered && slotFree;
          search = pick >= 8 && slotFree && SearchRequests().QueuedCount() < MAX_WAITING_SEARCHES;
          if (!command && !search) alone.unlock();
        }
        if (topUp && !search && !command) continue;
        if (command || search) platform::fail_next_thread_starts(EVERY_TRY);
        auto send = [&](std::initializer_list<const MessageRecord*> commands) {
          if (alone.owns_lock())
            engineapi::test::SendCommandsHeld(commands);
          else
            Send(commands);
        };
        const std::size_t refusedBefore = search ? SearchRequests().RefusedCount() : 0;
        if (pick < 3) {
          // The mix's host, which counts what comes once it begins to leave.
          const GuiSettings open = OpenCommand(5120 + 1024 * (random() % 4), &LeavingHost);
          send({&open});
          if (command) failedAnswers.push_back(ANSWER_OPENED);
        } else if (pick < 6) {
          const Command close(CMD_CLOSE);
          send({&close});
          if (command) failedAnswers.push_back(ANSWER_CLOSED);
        } else if (pick < 8) {
          HashSizeCommand hash;
          hash.hash.kilobytes = 4096 + 1024 * (random() % 8);
          send({&hash});
          if (command) failedAnswers.push_back(ANSWER_HASH_SIZE_DONE);
        } else if (pick < 40) {
          const std::int32_t modes[] = {0x01, 0x02, 0x04, 0x10};
          const SearchRequest request =
              Search(modes[random() % 4], random() % 3 == 0 ? 1 : 0, random() % 2 ? REQUEST_SERVICE_LINE : 0);
          send({&request});
          ++searches;
          if (search) {
            ++refusedSent;
            refusedOneByOne.push_back(SearchRequests().RefusedCount() - refusedBefore);
          }
        } else if (pick < 55) {
          Send(CMD_STOP);
        } else if (pick < 63) {
          Send(CMD_PONDER_HIT);
        } else if (pick < 71) {
          Send(CMD_MOVE_NOW);
        } else if (pick < 80) {
          Send(CMD_NEW_GAME);
        } else if (pick < 88) {
          OptionValues values;
          values.options.Add(std::make_unique<SpinOption>(OptionName(ID_DRAW_VALUE), 0, -200, 200));
          values.options.Options().back()->SetInt(static_cast<std::int32_t>(random() % 401) - 200);
          Send(values);
        } else if (pick < 92) {
          // A search and a stop in one message.
          const SearchRequest request = Search(0x04);
          const Command stop(CMD_STOP);
          Send({&request, &stop});
          ++searches;
        } else {
          const std::int32_t others[] = {CMD_NONE, CMD_VALUE, CMD_12, CMD_13, 0, 14};
          Send(others[random() % 6]);
        }
        if (alone.owns_lock()) platform::fail_next_thread_starts(0);
      }
    };
    Send(OpenCommand(5120, &LeavingHost));
    ASSERT_FALSE(Host::Instance().Until(ANSWER_OPENED).empty());
    std::vector<std::thread> hosts;
    for (int t = 0; t < HOST_THREADS; ++t)
      hosts.emplace_back(host, static_cast<unsigned>(choices()), refuseStarts && t == 0);
    for (std::thread& t : hosts) t.join();
    platform::fail_next_thread_starts(0);
    if (abrupt && refuseStarts) {
      // The refusing thread ends long after the others, with the library idle and maybe closed. The
      // host unloads in the middle of its work: what the hosts left stopped, the engine opened again
      // (once the last command's thread is done), a search without a limit running, one behind it,
      // and a hash size and a search whose threads cannot start, their answers owed after the running
      // search's 6. The hash size fails as the refusing thread's do, into a free slot once the failed
      // one before it was answered; the refused search's tries leave time for anything that would
      // answer it out of turn.
      Send(CMD_STOP);
      for (int i = 0; i < 2000 && platform::read_word(CommandThreadBusy) != 0; ++i) std::this_thread::sleep_for(1ms);
      const SearchRequest endless = Search(0x04), next = Search();
      Send(OpenCommand(5120, &LeavingHost));
      Send(endless);
      // Its own 5: the searches are answered in the order sent.
      Answered(ANSWER_SEARCH_STARTED, static_cast<std::size_t>(++searches), 5s);
      Send(next);
      if (platform::read_word(CommandThreadBusy) == 0 &&
          CountOf(Host::Instance().All(), failed) == failedAnswers.size()) {
        HashSizeCommand hash;
        platform::fail_next_thread_starts(EVERY_TRY);
        Send(hash);
        platform::fail_next_thread_starts(0);
        failedAnswers.push_back(ANSWER_HASH_SIZE_DONE);
      }
      platform::set_thread_start_failure(true);
      Send(next);
      platform::set_thread_start_failure(false);
      searches += 2;
    }
    if (!abrupt) {
      Send(CMD_STOP);
      Settle();
      Close();
      platform::join_started_threads();
      ASSERT_EQ(platform::read_word(EngineReady), 0);
      EXPECT_EQ(platform::read_word(SearchBusy), 0);
      EXPECT_EQ(platform::read_word(CommandThreadBusy), 0);
      EXPECT_EQ(SearchRequests().QueuedCount(), 0u);
      EXPECT_FALSE(SearchRequests().HasRunning());
    }
    // The host never unloads while it is calling in: its threads have been joined.
    if (!last)
      UnloadAsTheHostLeaves("the mix's unload, seed " + std::to_string(seed) + ", phase " + std::to_string(phase));

    const std::vector<std::int32_t> codes = Host::Instance().All();
    int started = 0, finished = 0;
    std::int32_t previous = ANSWER_SEARCH_FINISHED;
    std::vector<std::int32_t> afterFailed;  // the code right after each failed command's status
    std::string inside;                     // other commands' answers between a 5 and its 6, code@place
    for (std::size_t i = 0; i < codes.size(); ++i) {
      const std::int32_t code = codes[i];
      if (code != ANSWER_SEARCH_STARTED && code != ANSWER_SEARCH_FINISHED) {
        EXPECT_NE(code, Status(STATUS_EXCEPTION, DETAIL_SEARCH_THREAD));
        if (code == failed) afterFailed.push_back(i + 1 < codes.size() ? codes[i + 1] : 0);
        if (previous == ANSWER_SEARCH_STARTED &&
            (code == ANSWER_OPENED || code == ANSWER_CLOSED || code == ANSWER_HASH_SIZE_DONE || code >= 1000))
          inside += " " + std::to_string(code) + "@" + std::to_string(i);
        continue;
      }
      EXPECT_NE(code, previous) << "a 5 before the previous 6, or a 6 without its 5";
      previous = code;
      (code == ANSWER_SEARCH_STARTED ? started : finished) += 1;
    }
    EXPECT_EQ(inside, "") << "answers of other commands between a search's 5 and its 6";
    EXPECT_EQ(refusedOneByOne, std::vector<std::size_t>(refusedSent, 1))
        << "each search sent without threads was refused";
    if (refuseStarts) {
      EXPECT_GE(refusedSent, MIN_REFUSED) << "searches met refused starts";
      EXPECT_FALSE(failedAnswers.empty()) << "commands met refused starts";
    }
    if (abrupt) {
      // What was owed when the unload began is given up: a search's 6, a failed command's answer.
      EXPECT_LE(started, searches.load());
      if (!afterFailed.empty() && afterFailed.back() == 0) afterFailed.pop_back();
      failedAnswers.resize(std::min(failedAnswers.size(), afterFailed.size()));
    } else {
      EXPECT_EQ(started, searches.load());
      EXPECT_EQ(finished, searches.load());
    }
    EXPECT_EQ(afterFailed, failedAnswers) << "each failed command's status, then its own answer, once";
  }
}

TEST_F(ZeltomaxLibraryTest, RandomCommandMixFromSeveralHostThreads) { RunRandomCommandMix(false, 1000); }

TEST_F(ZeltomaxLibraryTest, RandomCommandMixWithThreadStartsFailingNowAndThen) { RunRandomCommandMix(true, 2000); }

// The framework's malformed-input corpus through this library's command entry, with its
// handlers bound: no crash, every search answered, the library idle afterwards. The open
// commands of the corpus carry callback values that are no function of this process; only
// where the field holds a token instead of an address can they be sent as they are.
TEST_F(ZeltomaxLibraryTest, MalformedHostMessages) {
  if (sizeof(void*) <= profile::CALLBACK_ADDRESS_BYTES) GTEST_SKIP() << "the corpus' callback addresses would be called";
  largestAllowed = std::size_t{6} << 20;  // the smallest tables: hostile hash sizes cost nothing
  platform::RawAllocator previous = platform::set_raw_allocator(LimitedAllocator);
  auto feed = [](const test::Bytes& bytes) {
    while (platform::started_thread_count() > 24) std::this_thread::sleep_for(1ms);
    SendBytes(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  };
  const std::vector<test::Bytes> seeds = test::CorpusSeeds();
  test::ForEachCut(seeds, feed);
  test::ForEachMutation(seeds, 20, feed);
  for (const test::Bytes& bytes : test::HostileNesting()) feed(bytes);
  Send(CMD_STOP);
  Settle();
  Open();  // the callback again: the corpus installed values of its own
  Close();
  platform::join_started_threads();
  platform::set_raw_allocator(previous);
  EXPECT_EQ(platform::read_word(SearchBusy), 0);
  EXPECT_EQ(SearchRequests().QueuedCount(), 0u);
  EXPECT_EQ(platform::read_word(EngineReady), 0);
}

// ---- Unload and exit

// Loads the library as the loader does, opens it (its service thread runs) and sends a search
// whose thread cannot start: its 5 and 6 are owed, and no thread is on its way to send them.
void LoadWithAPairOwed() {
  LibraryLoaded(ZeltomaxLibrary());
  BytePair reply{nullptr, 0};
  DescribeEngine(ZeltomaxLibrary(), &reply);
  GuiSettings open = OpenCommand();
  open.connection.callback = {RegisterHostCallback(&LeavingHost), 7};
  Send(open);
  ASSERT_FALSE(Host::Instance().Until(ANSWER_OPENED).empty());
  platform::set_thread_start_failure(true);
  Send(Search());
  platform::set_thread_start_failure(false);
}

// Nothing reaches a host once it has begun to unload the library: the refused search's pair,
// which the service thread would send as it ends, is given up.
TEST(ZeltomaxUnload, NothingReachesTheHostOnceItBeginsToUnload) {
  Host::Instance().Forget();
  LoadWithAPairOwed();
  ASSERT_EQ(CountOf(Host::Instance().All(), ANSWER_SEARCH_STARTED), 0u) << "still owed when the unload begins";
  UnloadAsTheHostLeaves("unload with a pair owed");
  // Loaded again, the library owes nothing from before.
  DllMainHandler(ZeltomaxLibrary(), PROCESS_ATTACH);
  LibraryChannel().InstallCallback(ResolveHostCallback({RegisterHostCallback(&Host::Callback), 7}));
  Send(CMD_NEW_GAME);
  platform::join_started_threads();
  EXPECT_EQ(CountOf(Host::Instance().All(), ANSWER_SEARCH_STARTED), 0u);
  // And it opens as a fresh load does, with its service thread.
  Send(OpenCommand());
  ASSERT_FALSE(Host::Instance().Until(ANSWER_OPENED).empty());
  EXPECT_EQ(ServiceRunning.load(), 1);
  Send(CMD_CLOSE);
  ASSERT_FALSE(Host::Instance().Until(ANSWER_CLOSED).empty());
  platform::join_started_threads();
}

// The same when the host's process exits with the library loaded: the exit hook gives up what is
// owed before it stops the library's work.
TEST(ZeltomaxUnload, NothingReachesTheHostOnceItsProcessExits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The library's objects outlive the exit on purpose; the leak checker would count them.
  const std::string lsan = zelto::test::without_exit_leak_check();
  ::setenv("LSAN_OPTIONS", lsan.substr(lsan.find('=') + 1).c_str(), 1);
  EXPECT_EXIT(
      {
        LoadWithAPairOwed();
        exitOnLateAnswer = true;
        hostLeaves = true;
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ZeltomaxExports, OnlyEngine) {
  const std::string command = std::string("nm -D --defined-only '") + ZELTOMAX_PATH + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  std::set<std::string> exported;
  char line[512];
  while (std::fgets(line, sizeof line, pipe.get())) {
    const std::string text(line);
    const std::size_t space = text.find_last_of(' ');
    std::string name = text.substr(space + 1);
    name.erase(name.find_last_not_of('\n') + 1);
    if (space >= 1 && text[space - 1] != 'A') exported.insert(name);  // 'A': version nodes
  }
  EXPECT_EQ(exported, std::set<std::string>{"Engine"});
}

}  // namespace
}  // namespace zeltomax
