// A stub engine library on the framework, for the framework's tests: it opens and closes
// like an engine, "searches" by echoing its request, and answers every other command with
// an echo status (status 100 + code), so that a host can see which handlers ran in which
// order: the handlers' echoes go out in that order from a thread of the library's own, as no
// answer may go out on the host's thread. With "open ... hold" its open thread keeps the
// command-thread flag until command 12.

#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

#include "engineapi/answer_records.h"
#include "engineapi/engine_library.h"
#include "engineapi/engine_thread.h"
#include "engineapi/message_channel.h"
#include "platform/interlocked.h"
#include "platform/module_object.h"
#include "platform/sleep.h"
#include "platform/tick_count.h"

namespace {

using namespace engineapi;

platform::InterlockedWord StopFlag{0};
platform::InterlockedWord SearchBusy{0};
platform::InterlockedWord OpenGate{0};

void Echo(std::int32_t code, std::int32_t detail) {
  StatusMessage echo(100 + code, detail);
  echo.text = "echo";
  SendStatus(echo);
}

// The handlers' echoes that wait for the thread that sends them, oldest first.
struct EchoQueue {
  std::mutex mutex;
  std::deque<std::pair<std::int32_t, std::int32_t>> waiting;
  bool sending = false;  // a thread sends the waiting echoes
};
constinit platform::ModuleObject<EchoQueue> echoes;  // its thread may outlive the static destructors

void SendWaitingEchoes() {
  EchoQueue& queue = echoes.get();
  for (;;) {
    std::pair<std::int32_t, std::int32_t> next;
    {
      std::lock_guard lock(queue.mutex);
      if (queue.waiting.empty()) {
        queue.sending = false;
        return;
      }
      next = queue.waiting.front();
      queue.waiting.pop_front();
    }
    Echo(next.first, next.second);
  }
}

// A handler's echo, on the host's thread: queued, and sent in its turn by a thread of our own.
void EchoLater(std::int32_t code, std::int32_t detail) {
  EchoQueue& queue = echoes.get();
  std::lock_guard lock(queue.mutex);
  queue.waiting.emplace_back(code, detail);
  // Without a thread it waits for the next echo's.
  if (!queue.sending) queue.sending = StartEngineThread(COMMAND_THREAD_STACK, SendWaitingEchoes);
}

void OpenThread(const GuiSettings& settings) {
  LibraryChannel().InstallCallback(settings.connection.callback);
  if (settings.connection.value0 == 1)
    while (platform::interlocked_exchange(OpenGate, 0) == 0) platform::sleep_ms(10);
  if (platform::interlocked_exchange(InUseFlag, 1) != 0) SendStatus(STATUS_BUSY, 0);
  // Free before the answer, so that a host may send its next command as soon as it has it.
  platform::interlocked_exchange(CommandThreadBusy, 0);
  SendCoded(ANSWER_OPENED);
}

void CloseThread() {
  platform::interlocked_exchange(InUseFlag, 0);
  platform::interlocked_exchange(CommandThreadBusy, 0);
  SendCoded(ANSWER_CLOSED);
}

void HashSizeThread(const HashSizeCommand& command) {
  Echo(CMD_HASH_SIZE, static_cast<std::int32_t>(command.hash.kilobytes));
  platform::interlocked_exchange(CommandThreadBusy, 0);
  SendCoded(ANSWER_HASH_SIZE_DONE);
}

// Answers 5, the request echoed (depth from t1, the played moves as a line), runs for the
// clock's time or until stopped, then answers 6. With t3 bit 0x100 it does not hear the
// stop: a thread that a host's exit must not wait for without end.
void SearchThread(const SearchRequest& request) {
  while (platform::interlocked_exchange(SearchBusy, 1) != 0) platform::sleep_ms(10);
  SendCoded(ANSWER_SEARCH_STARTED);
  const TimeControl& time = request.time;
  ProgressMessage progress;
  progress.depth = time.values[1];
  progress.second = static_cast<std::int32_t>(request.position.moves.values.size());
  progress.third = time.values[3];
  CurrentMoveMessage current;
  current.number = 1;
  current.count = request.position.position.board[0];
  if (!request.position.moves.values.empty()) current.move = InterfaceMove::FromWord(request.position.moves.values[0]);
  LineRecord line;
  line.moves = request.position.moves;
  line.progress = progress;
  line.score.kind = 1;
  line.score.value = request.position.position.sideToMove;
  LineMessage lines;
  lines.AddLine(line);
  {
    OutgoingMessage message;
    message.Add(progress);
    message.Add(current);
  }
  SendRecord(lines);
  const std::uint64_t runFor = (time.values[3] & 1) ? std::uint64_t(time.clocks[0].values[0]) * 10 : 0;
  const std::uint64_t start = platform::tick_count64();
  const bool deaf = (time.values[3] & 0x100) != 0;
  while ((deaf || platform::read_word(StopFlag) == 0) &&
         platform::tick_count64() - start < std::min<std::uint64_t>(runFor, 10000))
    platform::sleep_ms(10);
  platform::interlocked_exchange(SearchBusy, 0);
  SendCoded(ANSWER_SEARCH_FINISHED);
}

void StartSearch(void*, MessageRecord* payload) {
  platform::interlocked_exchange(StopFlag, 0);
  const auto& request = static_cast<const SearchRequest&>(*payload);
  if (!StartEngineThread(SEARCH_THREAD_STACK, [request] { SearchThread(request); })) EchoLater(CMD_SEARCH, -1);
}

void Stop(void*, MessageRecord*) {
  platform::interlocked_exchange(StopFlag, 1);
  EchoLater(CMD_STOP, 0);
}

void StopWork() { platform::interlocked_exchange(StopFlag, 1); }

void Value(void*, MessageRecord* payload) { EchoLater(CMD_VALUE, static_cast<const Command9Payload&>(*payload).value); }

void OptionValuesEcho(void* userData, MessageRecord* payload) {
  CmdOptionValues(userData, payload);
  EchoLater(CMD_OPTION_VALUES, LiveOptions().OptionsApplied() ? 1 : 0);
}

void ReleaseHold(void*, MessageRecord*) {
  platform::interlocked_exchange(OpenGate, 1);
  EchoLater(CMD_12, 0);
}

void Throw(void*, MessageRecord*) { throw 13; }

template <std::int32_t CODE>
void EchoCode(void*, MessageRecord*) {
  EchoLater(CODE, 0);
}

const LibraryDefinition LIBRARY = {
    "Zelto team",
    "Zelto Stub",
    "answers for the framework's tests",
    "NED",
    {CmdOpen, CmdClose, CmdHashSize, StartSearch, EchoCode<5>, Stop, EchoCode<7>, EchoCode<8>, Value, EchoCode<10>,
     OptionValuesEcho, ReleaseHold, Throw},
    OpenThread,
    CloseThread,
    HashSizeThread,
    nullptr,
    nullptr,
    StopWork,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    ANSWER_HASH_SIZE_DONE,
    nullptr,
};

void DeclareOptions() {
  EngineOptions& live = LiveOptions();
  live.name = "Zelto Stub";
  live.Add(std::make_unique<CheckOption>("Echo flag", false));
  live.Add(std::make_unique<SpinOption>("Echo level", 3, 0, 10));
  auto mode = std::make_unique<ComboOption>();
  mode->name = "Echo mode";
  mode->choices = {"quiet", "loud"};
  live.Add(std::move(mode));
}

}  // namespace

extern "C" ZELTO_ENGINE_EXPORT std::int32_t Engine(BytePair* reply) { return DescribeEngine(LIBRARY, reply); }

[[gnu::constructor]] static void Load() {
  DeclareOptions();
  LibraryLoaded(LIBRARY);
}

[[gnu::destructor]] static void Unload() { LibraryUnloading(LIBRARY); }
