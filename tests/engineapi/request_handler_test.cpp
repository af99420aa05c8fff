// Receiving the host's messages: command dispatch, the cap of two commands, payloads
// handed to handlers, exceptions kept from the host; and the channel of answers.
#include "engineapi/request_handler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "archive_support.h"
#include "host_capture.h"
#include "platform/thread.h"
#include "watchdog.h"

namespace engineapi {
namespace {

using test::Bytes;
using test::HostCapture;
using test::Wire;

std::mutex callsMutex;
std::vector<std::int32_t> calls;  // codes in the order their handlers ran; 1000 + value for code 9

template <std::int32_t CODE>
void Record(void*, MessageRecord* payload) {
  std::lock_guard lock(callsMutex);
  calls.push_back(CODE == CMD_VALUE ? 1000 + static_cast<Command9Payload&>(*payload).value : CODE);
}

void Throws(void*, MessageRecord*) { throw std::runtime_error("handler failed"); }

class RequestHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    calls.clear();
    HostCapture::Instance().Install();
    RequestHandler& handler = LibraryRequestHandler();
    handler.ClearSlots();
    const HandlerFunction table[COMMAND_COUNT] = {Record<1>, Record<2>, Record<3>, Record<4>,  Record<5>,  Record<6>, Record<7>,
                                                  Record<8>, Record<9>, Record<10>, Record<11>, Record<12>, Throws};
    for (std::int32_t code = 1; code <= COMMAND_COUNT; ++code) handler.Bind(code, &userData_, table[code - 1]);
  }
  void TearDown() override { LibraryRequestHandler().ClearSlots(); }

  static void Send(const Bytes& message) {
    BytePair pair{message.data(), static_cast<std::int32_t>(message.size())};
    EXPECT_EQ(CommandEntry(0, &pair), 0);
  }
  static Bytes Message(std::int32_t count, const std::vector<Bytes>& commands) {
    Wire w;
    w.begin().i32(count);
    for (const Bytes& c : commands) w.raw(c);
    return w.end().bytes();
  }
  static Bytes Bare(std::int32_t code) { return Wire().begin().i32(code).end().bytes(); }

  int userData_ = 0;
};

TEST_F(RequestHandlerTest, ACloseMessageIsSixteenBytes) {
  Send(test::hex("0c000000 01000000 04000000 02000000"));
  EXPECT_EQ(calls, (std::vector<std::int32_t>{CMD_CLOSE}));
}

TEST_F(RequestHandlerTest, RunsAtMostTwoCommandsInOrder) {
  struct Case {
    std::int32_t count;
    std::vector<std::int32_t> codes;
    std::vector<std::int32_t> ran;
  };
  const Case cases[] = {
      {3, {4, 6, 8}, {4, 6}}, {2, {4, 6}, {4, 6}},    {1, {6, 4}, {6}}, {0, {2}, {}},
      {-1, {2}, {}},          {2, {20, 7}, {7}},       {2, {0, 10}, {10}},
  };
  for (const Case& c : cases) {
    calls.clear();
    std::vector<Bytes> commands;
    for (std::int32_t code : c.codes) commands.push_back(Bare(code));
    Send(Message(c.count, commands));
    EXPECT_EQ(calls, c.ran) << "count " << c.count;
  }
}

TEST_F(RequestHandlerTest, PayloadsReadThemselvesFromTheirCommand) {
  Send(Message(2, {Wire().begin().i32(9).i32(41).end().bytes(), Wire().begin().i32(9).end().bytes()}));
  EXPECT_EQ(calls, (std::vector<std::int32_t>{1041, 1000})) << "a value cut off reads as 0";

  calls.clear();
  Wire search;
  search.begin().i32(4).begin().i32(1).i32(0).i32(0).begin().i32(0).end().begin().i32(2).i32(0x0b0a).i32(0x0d0c).end().end().end();
  Send(Message(1, {search.bytes()}));
  EXPECT_EQ(calls, (std::vector<std::int32_t>{4}));
  EXPECT_EQ(LibraryRequestHandler().search.position.moves.values, (std::vector<std::int32_t>{0x0b0a, 0x0d0c}));

  // The command's chunk ends where its length says, even when its payload reads less.
  calls.clear();
  Send(Message(2, {Wire().begin().i32(9).i32(5).i32(99).i32(99).end().bytes(), Bare(7)}));
  EXPECT_EQ(calls, (std::vector<std::int32_t>{1005, 7}));
}

TEST_F(RequestHandlerTest, AnExceptionInAHandlerBecomesAStatus) {
  Send(Message(2, {Bare(13), Bare(6)}));
  EXPECT_EQ(calls, (std::vector<std::int32_t>{6})) << "the next command still runs";
  ASSERT_TRUE(HostCapture::Instance().WaitFor(1)) << "reported from a thread of the library's own";
  platform::join_started_threads();
  EXPECT_EQ(HostCapture::Instance().Codes(), (std::vector<std::int32_t>{ANSWER_STATUS}));
  StatusMessage status;
  const Bytes message = HostCapture::Instance().Messages().at(0);
  ASSERT_TRUE(test::read_from(status, Bytes(message.begin() + 8, message.end())));
  EXPECT_EQ(status.status, STATUS_EXCEPTION);
  EXPECT_EQ(status.detail, DETAIL_COMMAND_THREAD);
}

// A host that answers a message with a command from inside its callback (the next search
// when one finished): the message being handed over still holds the channel, so a command
// that fails there must not be answered on that thread.
std::atomic<bool> sendFromCallback{false};

std::int32_t SendsAFailingCommand(std::int32_t context, BytePair* block) {
  HostCapture::Callback(context, block);
  if (sendFromCallback.exchange(false)) {
    const Bytes message = Wire().begin().i32(2).begin().i32(13).end().begin().i32(6).end().end().bytes();
    BytePair pair{message.data(), static_cast<std::int32_t>(message.size())};
    CommandEntry(0, &pair);
  }
  return 1;
}

TEST_F(RequestHandlerTest, AFailingCommandSentFromTheCallbackIsReportedLater) {
  LibraryChannel().InstallCallback({reinterpret_cast<std::uintptr_t>(&SendsAFailingCommand), 7});
  sendFromCallback = true;
  {
    zelto::test::Watchdog watchdog("a failing command sent from the callback", std::chrono::seconds(20));
    SendCoded(ANSWER_SEARCH_FINISHED);
    HostCapture::Instance().WaitFor(2);
    platform::join_started_threads();
  }
  EXPECT_EQ(calls, (std::vector<std::int32_t>{6})) << "the command after the failing one still runs";
  EXPECT_EQ(HostCapture::Instance().Codes(), (std::vector<std::int32_t>{ANSWER_SEARCH_FINISHED, ANSWER_STATUS}));
}

// Host threads that send at once (the interface leaves one message at a time to the host):
// each handler must see the payload its own thread sent, read from bytes that are still there.
thread_local std::int32_t sentValue = 0;
std::atomic<int> foreignPayloads{0};

void ChecksItsValue(void*, MessageRecord* payload) {
  const std::int32_t first = static_cast<Command9Payload&>(*payload).value;
  std::this_thread::yield();
  if (first != sentValue || static_cast<Command9Payload&>(*payload).value != sentValue) ++foreignPayloads;
}

void ChecksItsMoves(void*, MessageRecord* payload) {
  const std::vector<std::int32_t> moves = static_cast<SearchRequest&>(*payload).position.moves.values;
  if (moves.empty() || moves.size() != static_cast<std::size_t>(sentValue % 16 + 1)) ++foreignPayloads;
  for (std::int32_t m : moves)
    if (m != sentValue) ++foreignPayloads;
}

TEST_F(RequestHandlerTest, HostThreadsSendingAtOnceEachGetTheirOwnPayload) {
  LibraryRequestHandler().Bind(CMD_VALUE, &userData_, ChecksItsValue);
  LibraryRequestHandler().Bind(CMD_SEARCH, &userData_, ChecksItsMoves);
  foreignPayloads = 0;
  constexpr int ROUNDS = 3000;
  auto host = [](std::int32_t thread) {
    for (std::int32_t round = 0; round < ROUNDS; ++round) {
      sentValue = thread << 16 | round;
      Wire w;
      w.begin().i32(2).begin().i32(9).i32(sentValue).end();
      w.begin().i32(4).begin().i32(1).i32(0).i32(0).begin().i32(0).end().begin().i32(sentValue % 16 + 1);
      for (std::int32_t k = 0; k <= sentValue % 16; ++k) w.i32(sentValue);
      w.end().end().end().end();
      BytePair pair{w.bytes().data(), static_cast<std::int32_t>(w.bytes().size())};
      CommandEntry(0, &pair);
    }
  };
  std::thread first(host, 1), second(host, 2);
  first.join();
  second.join();
  EXPECT_EQ(foreignPayloads.load(), 0);
}

// The interleaving that an answer on the host's thread would deadlock: a library thread inside
// the host's callback holds the channel and sends a command, which waits for the receive lock,
// while the host's thread, holding that lock, runs a handler that has an answer to give.
enum Stage { IDLE, CALLBACK_HOLDS_CHANNEL, HANDLER_RUNS };
std::atomic<int> stage{IDLE};

void AwaitStage(Stage wanted) {
  while (stage.load() != wanted) std::this_thread::yield();
}

// The host's callback: on the first message, once the handler runs, a command from inside it.
std::int32_t SendsOnceTheHandlerRuns(std::int32_t context, BytePair* block) {
  HostCapture::Callback(context, block);
  int expected = IDLE;
  if (stage.compare_exchange_strong(expected, CALLBACK_HOLDS_CHANNEL)) {
    AwaitStage(HANDLER_RUNS);
    const Bytes message = Wire().begin().i32(1).begin().i32(9).i32(7).end().end().bytes();
    BytePair pair{message.data(), static_cast<std::int32_t>(message.size())};
    CommandEntry(0, &pair);
  }
  return 1;
}

// Handlers that meet the callback holding the channel, then have an answer to give: the
// framework's way, a failure reported from a thread of the library's own, and an answer sent on
// the host's thread, which breaks the rule.
void MeetsTheCallback() {
  Record<CMD_NONE>(nullptr, nullptr);
  AwaitStage(CALLBACK_HOLDS_CHANNEL);
  stage.store(HANDLER_RUNS);
}

void FailsOnceTheCallbackHoldsTheChannel(void*, MessageRecord*) {
  MeetsTheCallback();
  throw std::runtime_error("handler failed");
}

[[maybe_unused]] void AnswersOnceTheCallbackHoldsTheChannel(void*, MessageRecord*) {
  MeetsTheCallback();
  SendCoded(ANSWER_SEARCH_STARTED);
}

// Starts the interleaving: a library thread answers, its callback sends, and the host's thread
// sends a message whose first command is bound to `handler`. Returns once both have run.
void RunTheInterleaving(HandlerFunction handler, void* userData) {
  stage = IDLE;
  LibraryRequestHandler().Bind(CMD_NONE, userData, handler);
  LibraryChannel().InstallCallback({reinterpret_cast<std::uintptr_t>(&SendsOnceTheHandlerRuns), 7});
  std::thread library([] { SendCoded(ANSWER_SEARCH_FINISHED); });
  const Bytes message = Wire().begin().i32(2).begin().i32(CMD_NONE).end().begin().i32(9).i32(8).end().end().bytes();
  BytePair pair{message.data(), static_cast<std::int32_t>(message.size())};
  CommandEntry(0, &pair);
  library.join();
}

TEST_F(RequestHandlerTest, AFailureMetWhileTheCallbackHoldsTheChannelIsReportedFromALibraryThread) {
  {
    zelto::test::Watchdog watchdog("a failure while the callback holds the channel", std::chrono::seconds(20));
    RunTheInterleaving(FailsOnceTheCallbackHoldsTheChannel, &userData_);
    HostCapture::Instance().WaitFor(2);
    platform::join_started_threads();
  }
  EXPECT_EQ(calls, (std::vector<std::int32_t>{CMD_NONE, 1008, 1007})) << "the callback's command after the message";
  EXPECT_EQ(HostCapture::Instance().Codes(), (std::vector<std::int32_t>{ANSWER_SEARCH_FINISHED, ANSWER_STATUS}));
}

// Where it is checked, an answer begun on the host's thread under the receive lock ends the
// process at once, before it can wait for the channel that the callback holds.
TEST_F(RequestHandlerTest, AnAnswerOnTheHostsThreadIsStoppedByTheCheck) {
#ifdef ZELTO_CHECKS
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        zelto::test::Watchdog watchdog("an answer on the host's thread", std::chrono::seconds(10));
        RunTheInterleaving(AnswersOnceTheCallbackHoldsTheChannel, &userData_);
      },
      "an answer was begun on a thread that is reading a host's message");
#else
  GTEST_SKIP() << "checked in builds with checks";
#endif
}

// The hook that runs after every message is still on the receiving thread: where it is checked,
// an answer begun there ends the process, as one begun in a handler does.
TEST_F(RequestHandlerTest, AnAnswerFromTheAfterMessageHookIsStoppedByTheCheck) {
#ifdef ZELTO_CHECKS
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        LibraryRequestHandler().BindAfterMessage([] { SendCoded(ANSWER_SEARCH_STARTED); });
        Send(Message(1, {Bare(CMD_NONE)}));
      },
      "an answer was begun on a thread that is reading a host's message");
#else
  GTEST_SKIP() << "checked in builds with checks";
#endif
}

TEST_F(RequestHandlerTest, UnboundSlotsAndEmptyInputDoNothing) {
  LibraryRequestHandler().Bind(6, nullptr, Record<6>);  // no user data: not called
  LibraryRequestHandler().Bind(7, &userData_, nullptr);
  Send(Message(2, {Bare(6), Bare(7)}));
  BytePair empty{nullptr, 5};
  CommandEntry(0, &empty);
  CommandEntry(0, nullptr);
  const Bytes nothing;
  Send(nothing);
  EXPECT_TRUE(calls.empty());
}

TEST(MessageChannel, FramesRecordsAndCountsThem) {
  HostCapture::Instance().Install(42);
  {
    OutgoingMessage message;
    message.Add(CodedMessage(5));
    message.Add(StatusMessage(8, 0));
  }
  ASSERT_EQ(HostCapture::Instance().Messages().size(), 1u);
  Wire expected;
  expected.begin().i32(2).begin().i32(5).end().begin().i32(1).i32(8).i32(0);
  if (profile::STATUS_HAS_TEXT) expected.str("");
  expected.end().end();
  EXPECT_EQ(HostCapture::Instance().Messages()[0], expected.bytes());
  EXPECT_EQ(HostCapture::Instance().Contexts()[0], 42);
  EXPECT_EQ(LibraryChannel().LastResult(), 1);
}

std::int32_t Throwing(std::int32_t, BytePair*) { throw 5; }

TEST(MessageChannel, WithoutACallbackOrWithAThrowingOneNothingEscapes) {
  LibraryChannel().InstallCallback({});
  SendCoded(ANSWER_SEARCH_STARTED);  // built and thrown away
  LibraryChannel().InstallCallback({reinterpret_cast<std::uintptr_t>(&Throwing), 0});
  SendCoded(ANSWER_SEARCH_FINISHED);
  EXPECT_EQ(LibraryChannel().LastResult(), CALLBACK_THREW);
  HostCapture::Instance().Install();
  SendCoded(ANSWER_OPENED);
  EXPECT_EQ(HostCapture::Instance().Codes(), (std::vector<std::int32_t>{ANSWER_OPENED}));
}

TEST(MessageChannel, ConcurrentSendersNeverInterleave) {
  HostCapture::Instance().Install();
  constexpr int THREADS = 4, MESSAGES = 200;
  std::vector<std::thread> senders;
  for (int t = 0; t < THREADS; ++t) {
    senders.emplace_back([t] {
      for (int i = 0; i < MESSAGES; ++i) {
        OutgoingMessage message;
        ProgressMessage progress;
        progress.depth = t;
        message.Add(progress);
        progress.second = i;
        message.Add(progress);
      }
    });
  }
  for (std::thread& s : senders) s.join();
  const auto messages = HostCapture::Instance().Messages();
  ASSERT_EQ(messages.size(), static_cast<std::size_t>(THREADS * MESSAGES));
  for (const Bytes& m : messages) {
    ASSERT_EQ(m.size(), 8u + 2 * 20);
    EXPECT_EQ(test::le32(m, 4), 2);
    EXPECT_EQ(test::le32(m, 8 + 8), test::le32(m, 28 + 8)) << "both records come from one sender";
  }
}

}  // namespace
}  // namespace engineapi
