#pragma once
// The native interface at run time, host to engine: `CommandEntry` receives a message of
// one or two commands, the payload record of each reads itself and the handler bound to
// the command's code is called.

#include <atomic>
#include <cstdint>

#include "engineapi/archive.h"
#include "engineapi/command_records.h"
#include "engineapi/message_channel.h"
#include "platform/critical_section.h"
#include "platform/interlocked.h"

namespace engineapi {

enum CommandCode : std::int32_t {
  CMD_OPEN = 1,
  CMD_CLOSE = 2,
  CMD_HASH_SIZE = 3,
  CMD_SEARCH = 4,
  CMD_NONE = 5,
  CMD_STOP = 6,
  CMD_PONDER_HIT = 7,
  CMD_MOVE_NOW = 8,
  CMD_VALUE = 9,
  CMD_NEW_GAME = 10,
  CMD_OPTION_VALUES = 11,
  CMD_12 = 12,
  CMD_13 = 13,
};
inline constexpr int COMMAND_COUNT = 13;
// Commands read from one message; further ones are not read.
inline constexpr std::int32_t MAX_COMMANDS_PER_MESSAGE = 2;

// A handler gets its user data and the payload record of its command (null for the
// commands without one). It returns at once and leaves lasting work, and every answer, to a
// thread of the library's own: it runs under the receive lock (see ReceivingScope).
using HandlerFunction = void (*)(void* userData, MessageRecord* payload);

struct HandlerDelegate {
  void* userData = nullptr;
  HandlerFunction handler = nullptr;

  // Calls the handler when both parts are set; an exception it throws goes no further and
  // is reported as a status from a thread of the library's own.
  void Invoke(MessageRecord* payload) const;
};

class RequestHandler {
 public:
  RequestHandler() = default;
  virtual ~RequestHandler() = default;
  RequestHandler(const RequestHandler&) = delete;
  RequestHandler& operator=(const RequestHandler&) = delete;

  // Reads one message from the host and runs its commands in order. Nothing thrown
  // while reading or handling reaches the caller, and nothing is sent on its thread.
  // Messages from host threads that send at once are run one after the other.
  virtual void Receive(const void* data, std::int32_t length);

  void Bind(std::int32_t code, void* userData, HandlerFunction handler);
  // Runs on the host's thread after every message, whatever its commands (null: nothing), still
  // inside the receive lock and scope: the library retries there what could not start before.
  // It may start threads, never send.
  void BindAfterMessage(void (*hook)());
  void ClearSlots();

  // One payload object per command that has one; each command of that code overwrites it,
  // so a handler that needs it later copies it.
  GuiSettings open;
  HashSizeCommand hashSize;
  SearchRequest search;
  Command9Payload value;
  OptionValues optionValues;

 private:
  MessageRecord* PayloadOf(std::int32_t code);
  void ReadMessage(Archive& archive, const void* data, std::int32_t length);
  void RunCommand(Archive& archive, std::int32_t code);

  // Held while a message is read and run; nothing is sent while it is held, so that a library
  // thread that holds the channel (inside the host's callback) may wait for it. Re-entrant, as
  // the system's critical section is: should a handler break that rule in a build without
  // checks, a message that its callback sends back is still read from bytes of its own.
  platform::CriticalSection receiving_;
  // Messages the holding thread is reading; under receiving_.
  int depth_ = 0;
  Archive archive_;
  HandlerDelegate slots_[COMMAND_COUNT];
  std::atomic<void (*)()> afterMessage_{nullptr};
};

// The library's one request handler.
RequestHandler& LibraryRequestHandler();

// The entry whose address the engine description carries: one message from the host.
std::int32_t CommandEntry(std::int32_t context, BytePair* pair);

// A start-up, close or hash-size thread runs; taken by their handlers (by compare-exchange,
// with a nonzero ticket of the taking command), freed by the thread, early or at its end,
// by storing 0. Written by interlocked operations only.
extern platform::InterlockedWord CommandThreadBusy;
// A host has the library open: bit 0 of the description's word 0. Set by the library's
// open thread and cleared by its close thread, by interlocked exchange.
extern platform::InterlockedWord InUseFlag;

}  // namespace engineapi
