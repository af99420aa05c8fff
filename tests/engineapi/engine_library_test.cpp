// The framework's side of a library: the description that `Engine` answers with, the
// engines folder, binding at attach, and the busy rules of the command threads.
#include "engineapi/engine_library.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <new>

#include "archive_support.h"
#include "host_capture.h"
#include "platform/sleep.h"
#include "platform/thread.h"

namespace engineapi {
namespace {

using test::Bytes;
using test::HostCapture;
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
    HeldOpenThread, CloseThread, EarlyFreeThread, nullptr, AddRecord, nullptr, nullptr, nullptr,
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

TEST_F(EngineLibraryTest, AThreadThatCannotStartLeavesNoBusyFlag) {
  platform::set_thread_start_failure(true);
  Send(OpenCommand(1));
  EXPECT_EQ(platform::read_word(CommandThreadBusy), 0);
  EXPECT_EQ(openThreads.load(), 0);
  platform::set_thread_start_failure(false);
  releaseOpen = true;
  Send(OpenCommand(1));
  EXPECT_TRUE(HostCapture::Instance().WaitFor(1));
  EXPECT_EQ(openThreads.load(), 1);
}

// Open, close and hash size whose thread cannot start, refused by the system or by an
// allocation that throws: the command is dropped alike, without an answer, and the flag is free
// for the next one.
TEST_F(EngineLibraryTest, ACommandThreadThatCannotStartIsDroppedAndFreesTheFlag) {
  struct Case {
    const char* how;
    void (*failNextStart)(int count);
  };
  const Case failures[] = {{"refused", platform::fail_next_thread_starts}, {"throwing", platform::throw_next_thread_starts}};
  const Bytes commands[] = {OpenCommand(1), Wire().begin().i32(2).end().bytes(),
                            Wire().begin().i32(3).begin().i32(2).i32(1).u64(64).end().end().bytes()};
  const std::atomic<int>* threads[] = {&openThreads, &closeThreads, &hashSizeThreads};
  releaseOpen = true;
  releaseEarlyFree = true;
  for (const Case& failure : failures) {
    for (std::size_t command = 0; command < std::size(commands); ++command) {
      HostCapture::Instance().Install();
      const int before = threads[command]->load();
      failure.failNextStart(1);
      Send(commands[command]);
      failure.failNextStart(0);
      platform::join_started_threads();
      EXPECT_EQ(platform::read_word(CommandThreadBusy), 0) << failure.how << ", command " << command + 1;
      EXPECT_EQ(threads[command]->load(), before) << failure.how << ", command " << command + 1;
      EXPECT_TRUE(HostCapture::Instance().Messages().empty()) << failure.how << ", command " << command + 1;
      Send(commands[command]);
      platform::join_started_threads();
      EXPECT_EQ(threads[command]->load(), before + 1) << "the next one runs: " << failure.how << ", command " << command + 1;
    }
  }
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
