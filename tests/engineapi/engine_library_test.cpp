// The framework's side of a library: the description that `Engine` answers with, the
// engines folder, binding at attach, and the busy rules of the command threads.
#include "engineapi/engine_library.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "archive_support.h"
#include "engineapi/engine_thread.h"
#include "host_capture.h"
#include "platform/sleep.h"
#include "platform/thread.h"
#include "process_harness.h"
#include "start_failures.h"
#include "watchdog.h"

namespace engineapi {
namespace {

using test::Bytes;
using test::EVERY_TRY;
using test::HostCapture;
using test::START_FAILURES;
using test::StartFailure;
using test::Wire;

std::atomic<int> openThreads{0};
std::atomic<bool> releaseOpen{false};
std::atomic<std::int32_t> seenValue0{0};

void HeldOpenThread(const GuiSettings& settings) {
  ++openThreads;
  while (!releaseOpen.load()) platform::sleep_ms(1);
  // Read after later commands overwrote the handler's payload object.
  seenValue0.store(settings.connection.value0);
  SendCoded(ANSWER_OPENED);
}

std::atomic<int> closeThreads{0};
std::atomic<int> hashSizeThreads{0};

void CloseThread() {
  ++closeThreads;
  SendCoded(ANSWER_CLOSED);
}

std::atomic<bool> releaseEarlyFree{false};

// Frees the command-thread flag before it is done, as the libraries' threads do before
// their answer, and ends only when the test lets it.
void EarlyFreeThread(const HashSizeCommand&) {
  ++hashSizeThreads;
  platform::interlocked_exchange(CommandThreadBusy, 0);
  while (!releaseEarlyFree.load()) platform::sleep_ms(1);
}

// The test host's token for its capture: a 4-byte callback field cannot hold a 64-bit address.
CallbackRecord ResolveCallbackToken(const CallbackRecord& received) {
  CallbackRecord resolved;
  resolved.context = received.context;
  if (received.address == 77) resolved.address = reinterpret_cast<std::uintptr_t>(&HostCapture::Callback);
  return resolved;
}

void AddRecord(EngineDescription& description) {
  struct Logo final : DescriptionRecord {
    std::int32_t Kind() const override { return 102; }
    void WriteBody(Archive& archive) const override { archive.WriteInt32(-1); }
  };
  description.records.push_back(nullptr);
  description.records.push_back(std::make_unique<Logo>());
}

const LibraryDefinition TEST_LIBRARY = {
    "Author", "Test Engine", "Credits", "GER",
    {CmdOpen, CmdClose, CmdHashSize, nullptr, NoOpHandler, nullptr, nullptr, nullptr, nullptr, nullptr, CmdOptionValues,
     nullptr, nullptr},
    HeldOpenThread, CloseThread, EarlyFreeThread, nullptr, AddRecord, nullptr, nullptr, nullptr, nullptr,
    ResolveCallbackToken, ANSWER_HASH_SIZE_DONE, nullptr,
};

Bytes describe(const void** address = nullptr) {
  BytePair reply{nullptr, 0};
  EXPECT_EQ(DescribeEngine(TEST_LIBRARY, &reply), 0);
  if (address) *address = reply.data;
  const auto* p = static_cast<const std::uint8_t*>(reply.data);
  return Bytes(p, p + reply.length);
}

class EngineLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LiveOptions().Clear();
    LiveOptions().name = "Test Engine";
    LiveOptions().Add(std::make_unique<SpinOption>("Level", 2, 2, 8));
    platform::interlocked_exchange(InUseFlag, 0);
    DllMainHandler(TEST_LIBRARY, PROCESS_ATTACH);
    HostCapture::Instance().Install();
    openThreads = 0;
    releaseOpen = false;
    releaseEarlyFree = false;
  }
  void TearDown() override {
    releaseOpen = true;
    releaseEarlyFree = true;
    platform::set_thread_start_failure(false);
    platform::fail_next_thread_starts(0);
    platform::throw_next_thread_starts(0);
    DllMainHandler(TEST_LIBRARY, PROCESS_DETACH);
    EXPECT_EQ(platform::started_thread_count(), 0u);
    EXPECT_EQ(platform::read_word(CommandThreadBusy), 0);
    LiveOptions().Clear();
  }
  static void Send(const Bytes& commands, std::int32_t count = 1) {
    const Bytes message = Wire().begin().i32(count).raw(commands).end().bytes();
    BytePair pair{message.data(), static_cast<std::int32_t>(message.size())};
    CommandEntry(0, &pair);
  }
  static Bytes OpenCommand(std::int32_t value0) {
    return Wire().begin().i32(1).begin().i32(1).i32(value0).end().end().bytes();
  }
};

TEST_F(EngineLibraryTest, DescriptionMatchesItsLayout) {
  platform::interlocked_exchange(InUseFlag, 1);
  Wire w;
  w.begin().str("Author").str("Test Engine").str("Credits").str("GER");
  w.u64(1).u64(profile::DESCRIPTION_WORD1).u64(profile::DESCRIPTION_WORD2).u64(1).u64(0).u64(0);
  w.i32(1).i32(0).i32(profile::DESCRIPTION_VALUE2);
  for (std::int32_t v : profile::DESCRIPTION_VALUES_3_TO_5) w.i32(v);
  w.begin().address(reinterpret_cast<std::uintptr_t>(&CommandEntry), profile::CALLBACK_ADDRESS_BYTES).i32(0).end();
  w.begin().str("Test Engine").i32(1).begin().i32(2).str("Level").i32(2).i32(2).i32(2).i32(8).end().end();
  w.begin().i32(2).begin().i32(102).i32(-1).end().end();
  w.end();
  EXPECT_EQ(describe(), w.bytes());
  platform::interlocked_exchange(InUseFlag, 0);
}

TEST_F(EngineLibraryTest, EachCallRewritesTheSameBytes) {
  const void* first = nullptr;
  const void* second = nullptr;
  const Bytes a = describe(&first);
  const Bytes b = describe(&second);
  EXPECT_EQ(first, second);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.at(4 + 10 + 15 + 11 + 7), 0) << "word 0 bit 0 is clear while not in use";
}

// `Engine` is the host's call: a null reply, or a failure while the description is built (no
// memory), is answered with a non-zero result, and the reply is left as it was.
TEST_F(EngineLibraryTest, ADescriptionThatCannotBeGivenIsAnAnswer) {
  EXPECT_NE(DescribeEngine(TEST_LIBRARY, nullptr), 0);

  LibraryDefinition failing = TEST_LIBRARY;
  failing.completeDescription = [](EngineDescription&) { throw std::bad_alloc(); };
  const std::uint8_t untouched[3] = {1, 2, 3};
  BytePair reply{untouched, 3};
  EXPECT_NE(DescribeEngine(failing, &reply), 0);
  EXPECT_EQ(reply.data, untouched);
  EXPECT_EQ(reply.length, 3);

  EXPECT_FALSE(describe().empty()) << "the next call describes the engine again";
}

TEST_F(EngineLibraryTest, OptionValuesShowInTheNextDescription) {
  const Bytes option = Wire().begin().i32(11).begin().str("").i32(1).begin().i32(2).str("Level").i32(2).i32(7).i32(2).i32(8).end().end().end().bytes();
  Send(option);
  EXPECT_TRUE(LiveOptions().OptionsApplied());
  OptionList described;
  Archive archive;
  test::load(archive, describe());
  archive.BeginChunk();
  RefString skip;
  for (int i = 0; i < 4; ++i) archive.ReadString(skip, 100);
  archive.Skip(6 * 8 + 6 * 4);
  archive.BeginChunk();
  archive.EndChunk();
  ASSERT_TRUE(described.Read(archive));
  ASSERT_EQ(described.Options().size(), 1u);
  EXPECT_EQ(described.Options()[0]->GetInt(), 7);
}

TEST_F(EngineLibraryTest, ASecondOpenWhileTheFirstRunsIsDropped) {
  Send(OpenCommand(11));
  Send(OpenCommand(22));
  Send(Wire().begin().i32(2).end().bytes());  // close is dropped as well
  releaseOpen = true;
  ASSERT_TRUE(HostCapture::Instance().WaitFor(1));
  DllMainHandler(TEST_LIBRARY, PROCESS_DETACH);  // waits for the thread
  EXPECT_EQ(openThreads.load(), 1);
  EXPECT_EQ(seenValue0.load(), 11) << "the thread read its own copy of the first open";
  EXPECT_EQ(HostCapture::Instance().Codes(), (std::vector<std::int32_t>{ANSWER_OPENED}));
  EXPECT_EQ(platform::read_word(CommandThreadBusy), 0);

  DllMainHandler(TEST_LIBRARY, PROCESS_ATTACH);
  Send(Wire().begin().i32(2).end().bytes());
  EXPECT_TRUE(HostCapture::Instance().WaitFor(2)) << "the flag is free again";
}

// A thread that freed the flag early ends while the next command's thread holds it: the
// end must leave that hold alone, or a third command would run beside the second.
TEST_F(EngineLibraryTest, AThreadThatFreedTheFlagEarlyLeavesTheNextHoldAlone) {
  Send(Wire().begin().i32(3).end().bytes());
  while (platform::read_word(CommandThreadBusy) != 0) platform::sleep_ms(1);
  Send(OpenCommand(5));
  ASSERT_NE(platform::read_word(CommandThreadBusy), 0);
  releaseEarlyFree = true;
  while (platform::started_thread_count() > 1) platform::sleep_ms(1);
  EXPECT_NE(platform::read_word(CommandThreadBusy), 0) << "the open still holds the flag";
  Send(Wire().begin().i32(2).end().bytes());  // dropped
  releaseOpen = true;
  ASSERT_TRUE(HostCapture::Instance().WaitFor(1));
  DllMainHandler(TEST_LIBRARY, PROCESS_DETACH);
  EXPECT_EQ(HostCapture::Instance().Codes(), (std::vector<std::int32_t>{ANSWER_OPENED}));
  EXPECT_EQ(platform::read_word(CommandThreadBusy), 0);
}

// The three commands that run on a command thread, and what each answers when it ran.
struct CommandCase {
  const char* name;
  Bytes command;
  const std::atomic<int>* threads;
  std::vector<std::int32_t> answers;  // of the thread that ran; a failed command's last answer
  std::int32_t failedAnswer;
};

// An open whose record carries the callback token that the test library resolves to the
// capture, under context 9: its answers reach the host only through the callback it brings.
constexpr std::uint64_t CAPTURE_TOKEN = 77;
constexpr std::int32_t OPEN_CONTEXT = 9;

Bytes OpenWithCallback() {
  GuiSettings open;
  open.connection.callback.address = CAPTURE_TOKEN;
  open.connection.callback.context = OPEN_CONTEXT;
  Archive archive;
  open.Write(archive);
  const auto* p = static_cast<const std::uint8_t*>(archive.Payload());
  return Bytes(p, p + archive.UsedLength());
}

std::vector<CommandCase> CommandCases() {
  return {{"open", OpenWithCallback(), &openThreads, {ANSWER_OPENED}, ANSWER_OPENED},
          {"close", Wire().begin().i32(2).end().bytes(), &closeThreads, {ANSWER_CLOSED}, ANSWER_CLOSED},
          {"hash size", Wire().begin().i32(3).begin().i32(2).i32(1).u64(64).end().end().bytes(), &hashSizeThreads, {},
           ANSWER_HASH_SIZE_DONE}};
}

// One start that the system refuses, or that throws for want of memory, is tried again: the
// command runs as if nothing had happened.
TEST_F(EngineLibraryTest, ACommandThreadStartRefusedOnceIsTriedAgain) {
  releaseOpen = true;
  releaseEarlyFree = true;
  for (const StartFailure& failure : START_FAILURES) {
    for (const CommandCase& c : CommandCases()) {
      HostCapture::Instance().Install();
      const int before = c.threads->load();
      failure.fail(1);
      Send(c.command);
      failure.fail(0);
      platform::join_started_threads();
      EXPECT_EQ(c.threads->load(), before + 1) << failure.how << ", " << c.name;
      EXPECT_EQ(HostCapture::Instance().Codes(), c.answers) << failure.how << ", " << c.name;
      EXPECT_EQ(platform::read_word(CommandThreadBusy), 0) << failure.how << ", " << c.name;
    }
  }
}

// When no try starts its thread, the command is answered as failed, never on the host's thread:
// by the thread that the next host message starts, whatever its commands, or by any thread of
// the library that runs first. A status that says so, then its answer, through the callback an
// open brings. Until then it holds the command slot, as its thread would have.
TEST_F(EngineLibraryTest, ACommandWhoseThreadCannotStartIsAnsweredAsFailedByALibraryThread) {
  releaseOpen = true;
  releaseEarlyFree = true;
  const Bytes noOp = Wire().begin().i32(CMD_NONE).end().bytes();
  for (const StartFailure& failure : START_FAILURES) {
    for (const bool answeredByAnotherThread : {false, true}) {
      for (const CommandCase& c : CommandCases()) {
        const std::string what = std::string(failure.how) + ", " + c.name + (answeredByAnotherThread ? ", other thread" : "");
        HostCapture::Instance().Install();
        if (c.failedAnswer == ANSWER_OPENED) LibraryChannel().InstallCallback({});  // only the open's own reaches the host
        const int before = c.threads->load();
        failure.fail(EVERY_TRY);
        Send(c.command);
        EXPECT_NE(platform::read_word(CommandThreadBusy), 0) << what;
        Send(c.command);  // dropped: the slot is still held
        Send(noOp);       // no thread can start to answer
        EXPECT_TRUE(HostCapture::Instance().Messages().empty()) << what << ": nothing on the host's thread";
        failure.fail(0);
        if (answeredByAnotherThread)
          ASSERT_TRUE(StartEngineThread(COMMAND_THREAD_STACK, [] {})) << what;
        else
          Send(noOp);
        ASSERT_TRUE(HostCapture::Instance().WaitFor(2)) << what;
        platform::join_started_threads();
        const std::vector<Bytes> messages = HostCapture::Instance().Messages();
        ASSERT_EQ(messages.size(), 2u) << what;
        EXPECT_EQ(HostCapture::Instance().Codes(), (std::vector<std::int32_t>{ANSWER_STATUS, c.failedAnswer})) << what;
        EXPECT_EQ(test::le32(messages[0], 16), STATUS_EXCEPTION) << what;
        EXPECT_EQ(test::le32(messages[0], 20), DETAIL_COMMAND_THREAD) << what;
        if (c.failedAnswer == ANSWER_OPENED) {
          EXPECT_EQ(HostCapture::Instance().Contexts()[0], OPEN_CONTEXT) << what;
        }
        EXPECT_EQ(c.threads->load(), before) << what << ": the command did not run";
        EXPECT_EQ(platform::read_word(CommandThreadBusy), 0) << what;

        HostCapture::Instance().Install();
        Send(c.command);
        platform::join_started_threads();
        EXPECT_EQ(c.threads->load(), before + 1) << what << ": the next one runs";
      }
    }
  }
}

// Work that runs until the unload stops it, on a library thread that sends what waits as it
// ends; stopping waits for that end, as the libraries' own stops wait for their threads.
std::atomic<bool> workStops{false};

void Work() {
  while (!workStops.load()) platform::sleep_ms(1);
}

void StopWork() {
  workStops = true;
  platform::join_started_threads();
}

// The test library with `Stop` as the stop of its work; one definition per stop, for the whole run.
template <void (*Stop)()>
const LibraryDefinition& LibraryStoppedBy() {
  static const LibraryDefinition library = [] {
    LibraryDefinition stopping = TEST_LIBRARY;
    stopping.stopWork = Stop;
    return stopping;
  }();
  return library;
}

const LibraryDefinition& LibraryWithWork() { return LibraryStoppedBy<StopWork>(); }

// A command that waits for a thread to answer it is given up when the library is unloaded: not
// sent by a thread that the unload stops, and not waited for.
TEST_F(EngineLibraryTest, UnloadingGivesUpACommandsAnswerThatWaits) {
  LibraryLoaded(LibraryWithWork());
  HostCapture::Instance().Install();
  workStops = false;
  ASSERT_TRUE(StartEngineThread(COMMAND_THREAD_STACK, Work));
  platform::set_thread_start_failure(true);
  Send(Wire().begin().i32(2).end().bytes());
  EXPECT_NE(platform::read_word(CommandThreadBusy), 0);
  {
    zelto::test::Watchdog watchdog("unload with a command's answer waiting", std::chrono::seconds(20));
    LibraryUnloading(LibraryWithWork());
  }
  platform::set_thread_start_failure(false);
  EXPECT_TRUE(HostCapture::Instance().Messages().empty()) << "not sent as the work's thread ended";
  EXPECT_EQ(platform::read_word(CommandThreadBusy), 0);
  DllMainHandler(TEST_LIBRARY, PROCESS_ATTACH);
  HostCapture::Instance().Install();
  Send(Wire().begin().i32(CMD_NONE).end().bytes());
  platform::join_started_threads();
  EXPECT_TRUE(HostCapture::Instance().Messages().empty()) << "given up, not sent later";
}

// Work that, once stopped, sends an answer as it ends (as a search sends its 6); stopping waits for
// that end, as the libraries' own stops wait for their threads.
std::atomic<bool> answeringWorkStops{false};

void WorkThatAnswersAsItStops() {
  while (!answeringWorkStops.load()) platform::sleep_ms(1);
  SendCoded(ANSWER_SEARCH_FINISHED);
}

void StopAnsweringWork() {
  answeringWorkStops = true;
  platform::join_started_threads();
}

const LibraryDefinition& LibraryWithAnsweringWork() { return LibraryStoppedBy<StopAnsweringWork>(); }

std::int32_t ExitOnAnyAnswer(std::int32_t, BytePair*) { _exit(3); }

// The unload and the process's exit mute the channel before they stop the work: what the stopped
// work sends goes nowhere.
TEST_F(EngineLibraryTest, TheUnloadMutesTheChannelBeforeItStopsTheWork) {
  LibraryLoaded(LibraryWithAnsweringWork());
  HostCapture::Instance().Install();
  answeringWorkStops = false;
  ASSERT_TRUE(StartEngineThread(COMMAND_THREAD_STACK, WorkThatAnswersAsItStops));
  {
    zelto::test::Watchdog watchdog("unload of answering work", std::chrono::seconds(20));
    LibraryUnloading(LibraryWithAnsweringWork());
  }
  EXPECT_TRUE(HostCapture::Instance().Messages().empty()) << "the stopped work's answer reached the host";
  DllMainHandler(TEST_LIBRARY, PROCESS_ATTACH);
}

TEST_F(EngineLibraryTest, TheExitMutesTheChannelBeforeItStopsTheWork) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The library's objects outlive the exit on purpose; the leak checker would count them.
  const std::string lsan = zelto::test::without_exit_leak_check();
  ::setenv("LSAN_OPTIONS", lsan.substr(lsan.find('=') + 1).c_str(), 1);
  EXPECT_EXIT(
      {
        LibraryLoaded(LibraryWithAnsweringWork());
        LibraryChannel().InstallCallback({reinterpret_cast<std::uintptr_t>(&ExitOnAnyAnswer), 0});
        answeringWorkStops = false;
        StartEngineThread(COMMAND_THREAD_STACK, WorkThatAnswersAsItStops);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A host whose callback holds the message it is handed until the test lets it go.
std::atomic<bool> inCallback{false};
std::atomic<bool> letCallbackGo{false};
std::atomic<bool> stoppedDuringCallback{false};

std::int32_t HoldingCallback(std::int32_t, BytePair*) {
  inCallback = true;
  for (int i = 0; i < 10000 && !letCallbackGo.load(); ++i) platform::sleep_ms(1);
  inCallback = false;
  return 0;
}

void RecordTheStop() { stoppedDuringCallback = inCallback.load(); }

const LibraryDefinition& LibraryThatRecordsItsStop() { return LibraryStoppedBy<RecordTheStop>(); }

// A message that a library thread is handing over when the unload begins has passed the look at the
// mute: the unload waits until the host's callback has returned before it stops the work.
TEST_F(EngineLibraryTest, TheUnloadWaitsForAMessageBeingHandedOver) {
  LibraryLoaded(LibraryThatRecordsItsStop());
  LibraryChannel().InstallCallback({reinterpret_cast<std::uintptr_t>(&HoldingCallback), 0});
  inCallback = false;
  letCallbackGo = false;
  stoppedDuringCallback = false;
  ASSERT_TRUE(StartEngineThread(COMMAND_THREAD_STACK, [] { SendCoded(ANSWER_SEARCH_FINISHED); }));
  while (!inCallback.load()) platform::sleep_ms(1);
  std::atomic<bool> unloaded{false};
  std::thread unload([&unloaded] {
    LibraryUnloading(LibraryThatRecordsItsStop());
    unloaded = true;
  });
  platform::sleep_ms(100);
  EXPECT_FALSE(unloaded.load());
  letCallbackGo = true;
  unload.join();
  EXPECT_FALSE(stoppedDuringCallback.load()) << "the work was stopped while the callback still had the message";
  DllMainHandler(TEST_LIBRARY, PROCESS_ATTACH);
  HostCapture::Instance().Install();
}

// A refused search's 5 and 6 go out with nothing of another sender between them, and so do a
// failed command's status and its answer, however busy the channel: another thread sends all the
// while. Rounds of eight failed answers (the most that wait) among pairs, each round drained.
TEST(WaitingAnswerOrderTest, PairsAndFailedAnswersGoOutWhole) {
  HostCapture::Instance().Install();
  SpinLock lock;
  WaitingAnswerOrder order;
  const auto guard = [&lock] { return SpinLockGuard(lock); };
  std::atomic<bool> done{false};
  std::thread other([&done] {
    while (!done.load()) SendCoded(ANSWER_SEARCH_STARTED + 2);  // a code of its own: 7
  });
  constexpr int ROUNDS = 250;
  FailedCommand failed;
  failed.answer = ANSWER_CLOSED;
  for (int round = 0; round < ROUNDS; ++round) {
    bool claimed = false;  // this thread is to drain the lane
    {
      SpinLockGuard held(lock);
      for (std::size_t i = 0; i < WaitingAnswerOrder::MAX_FAILED_WAITING; ++i) {
        claimed = order.AddLocked(nullptr, 1) || claimed;
        claimed = order.FailLocked(order.EnterPlaceLocked(), failed, nullptr).startAnswering || claimed;
      }
    }
    ASSERT_TRUE(claimed);
    order.DrainLane(guard);
  }
  done = true;
  other.join();
  const std::vector<std::int32_t> codes = HostCapture::Instance().Codes();
  std::size_t pairs = 0, answers = 0;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] == ANSWER_SEARCH_STARTED) {
      ASSERT_LT(i + 1, codes.size());
      EXPECT_EQ(codes[i + 1], ANSWER_SEARCH_FINISHED) << "after the 5 at " << i;
      ++pairs;
    } else if (codes[i] == ANSWER_STATUS) {
      ASSERT_LT(i + 1, codes.size());
      EXPECT_EQ(codes[i + 1], ANSWER_CLOSED) << "after the status at " << i;
      ++answers;
    }
  }
  EXPECT_EQ(pairs, ROUNDS * WaitingAnswerOrder::MAX_FAILED_WAITING);
  EXPECT_EQ(answers, ROUNDS * WaitingAnswerOrder::MAX_FAILED_WAITING);
}

TEST_F(EngineLibraryTest, DetachWhileInUseKeepsTheHandlers) {
  platform::interlocked_exchange(InUseFlag, 1);
  DllMainHandler(TEST_LIBRARY, PROCESS_DETACH);
  releaseOpen = true;
  Send(OpenCommand(3));
  EXPECT_TRUE(HostCapture::Instance().WaitFor(1)) << "still bound";
  platform::interlocked_exchange(InUseFlag, 0);
  DllMainHandler(TEST_LIBRARY, PROCESS_DETACH);
  Send(OpenCommand(4));
  DllMainHandler(TEST_LIBRARY, PROCESS_DETACH);
  EXPECT_EQ(openThreads.load(), 1) << "unbound after a detach while not in use";
}

TEST(EnginesFolder, FoundAtTheLastMarkerInAnyCase) {
  struct Case {
    const char* path;
    const char* marker;
    const char* folder;
  };
  const Case cases[] = {
      {"/opt/Host/Engines.X64/kestrin.so", "/engines.x64/", "/opt/Host/Engines.X64/"},
      {"/a/engines.x64/b/engines.x64/k.so", "/engines.x64/", "/a/engines.x64/b/engines.x64/"},
      {"/opt/host/ENGINES/zeltomax.so", "/engines/", "/opt/host/ENGINES/"},
      {"/opt/host/engines.x64/k.so", "/engines/", "/opt/host/engines.x64/"},  // no marker: its own folder
      {"/usr/lib/plugins/k.so", "/engines.x64/", "/usr/lib/plugins/"},
      {"k.so", "/engines/", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FindEnginesFolder(c.path, c.marker), c.folder) << c.path;
}

}  // namespace
}  // namespace engineapi
