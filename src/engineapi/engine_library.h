#pragma once
// What a library built on the framework supplies, and what the framework does for it:
// the body of the `Engine` export, the attach and detach work, and the handlers of the
// commands that every library answers alike (open, close, hash size, option values).
//
// A library's thin entry file holds its `LibraryDefinition` and the three entry points:
//
//   extern "C" ZELTO_ENGINE_EXPORT std::int32_t Engine(engineapi::BytePair* reply) {
//     return engineapi::DescribeEngine(LIBRARY, reply);
//   }
//   [[gnu::constructor]] static void Load() { engineapi::LibraryLoaded(LIBRARY); }
//   [[gnu::destructor]] static void Unload() { engineapi::LibraryUnloading(LIBRARY); }
//
// Whatever the library's threads or its unload code touch is a `platform::ModuleObject`,
// not a plain static: at process exit the static destructors run first.

#include <array>
#include <cstdint>
#include <string>

#include "engineapi/command_records.h"
#include "engineapi/engine_description.h"
#include "engineapi/message_channel.h"
#include "engineapi/request_handler.h"
#include "engineapi/waiting_answers.h"

// Marks the one symbol a library exports.
#define ZELTO_ENGINE_EXPORT __attribute__((visibility("default")))

namespace engineapi {

// How the framework asks a library with an order of its own to place the answers of commands 1, 2
// and 3, so that what is owed goes out in the order of the commands.
struct CommandTurns {
  // Host's thread, once the command has the slot and before its thread starts: the place of its
  // answers (its turn); 0 when the order has no room for it, and the command is dropped.
  std::uint64_t (*enter)();
  // Its thread, before the command's work: waits until what is owed before it has gone out; every
  // answer of the command then goes out in its turn.
  void (*await)(std::uint64_t turn);
  // Its thread, after the command's last answer.
  void (*end)(std::uint64_t turn);
  // Host's thread: the thread did not start. The failed command's answer waits where its thread
  // would have answered; true when it keeps the command slot meanwhile (its thread would have
  // waited for a search), false when the slot is to be freed now.
  bool (*fail)(std::uint64_t turn, const FailedCommand& failed);
};

struct LibraryDefinition {
  const char* author;
  const char* engineName;
  const char* credits;
  const char* country;
  // The handler of each command code (index code - 1); null leaves the code unbound.
  // Every handler is bound with this definition as its user data.
  std::array<HandlerFunction, COMMAND_COUNT> handlers;
  // The threads that CmdOpen, CmdClose and CmdHashSize start (16 KB stacks), each given
  // its own copy of the command's payload. CommandThreadBusy is released when they end,
  // unless the thread freed it earlier itself (then the next command's hold stays).
  void (*openThread)(const GuiSettings& settings);
  void (*closeThread)();
  void (*hashSizeThread)(const HashSizeCommand& command);
  // Optional: runs first in every `Engine` call with the block the host passed.
  void (*beforeDescribe)(const BytePair& incoming);
  // Optional: runs after the framework filled the description, before it is written.
  void (*completeDescription)(EngineDescription& description);
  // Optional: asks the library's running work (a search) to end soon; called before the
  // library waits for its threads when it is unloaded or the host's process exits.
  void (*stopWork)();
  // Optional: frees what the library still holds, after its threads have ended; run when the
  // library is unloaded, not when the process exits (the memory goes with the process).
  void (*releaseAtUnload)();
  // Optional: runs on the host's thread after every message it sends, whatever its commands,
  // outside the handlers (RequestHandler::BindAfterMessage); it starts threads, never sends.
  void (*afterMessage)();
  // Optional: sends what the library keeps waiting for a thread of its own (refused searches);
  // every library thread runs it as it starts and as it ends, outside every lock. Never blocks.
  void (*answerWaiting)();
  // Optional: the callback to install from an open command's record (the library's reading of
  // the field); null: the record as it is.
  CallbackRecord (*resolveCallback)(const CallbackRecord& received);
  // The answer that ends a hash-size command, 0 for none. A command 1, 2 or 3 whose thread
  // cannot start is answered by a library thread with a status that says it failed and then
  // its answer (2, 3, or this one); with none, the command is done once its flag is free.
  std::int32_t hashSizeAnswer;
  // Optional: the places of commands 1, 2 and 3 in the library's order of what it owes
  // (WaitingAnswerOrder). Null: a failed command holds its slot until the next library thread to
  // run answers it, and a command's thread answers when it is done.
  const CommandTurns* commandTurns;
};

enum AttachReason { PROCESS_ATTACH = 1, PROCESS_DETACH = 0 };

// What `Engine` answers when it could not describe the engine: a null reply, or a failure
// (no memory) while the description was built. The reply is then left as it was.
inline constexpr std::int32_t DESCRIBE_FAILED = 1;

// The body of `Engine`: serialises the description and stores its address and length in
// `reply`; the bytes stay valid until the next call. Returns 0, or DESCRIBE_FAILED; nothing
// thrown passes it.
std::int32_t DescribeEngine(const LibraryDefinition& library, BytePair* reply) noexcept;

// Attach: finds the engines folder and binds the handlers (only while not in use).
// Detach: clears the handlers (only while not in use) and waits for the library's threads,
// so that no thread runs library code once the module is gone. Returns 1.
std::int32_t DllMainHandler(const LibraryDefinition& library, AttachReason reason);

// How long a process exit waits for the library's threads once their work was asked to stop.
inline constexpr std::uint32_t EXIT_WAIT_MS = 2000;

// The module's load: attach, and a hook that runs when the process begins to exit, before
// the static objects of the host go: it stops the library's work, unbinds the handlers
// (while not in use) and waits up to EXIT_WAIT_MS for the library's threads.
void LibraryLoaded(const LibraryDefinition& library);
// The module's unload by the host (dlclose): stops the work, detaches, which waits for
// the threads, and destroys the library's module objects. At process exit it does nothing:
// the exit hook has run, and a thread it gave up on may still use those objects.
void LibraryUnloading(const LibraryDefinition& library);

// The engines folder of a module path: the path up to and including the last marker
// (matched without regard to case, the path's own case kept), else the module's own folder.
std::string FindEnginesFolder(const std::string& modulePath, const char* marker);
// Found at attach: the library's file name, its module handle and its engines folder. Found there
// so that the library's threads never ask the loader: an unload holds the loader's lock while it
// waits for them.
const std::string& LibraryPath();
const void* LibraryModule();
const std::string& EnginesFolder();

// Framework handlers for the libraries' tables.
void CmdOpen(void* userData, MessageRecord* payload);
void CmdClose(void* userData, MessageRecord* payload);
void CmdHashSize(void* userData, MessageRecord* payload);
void CmdOptionValues(void* userData, MessageRecord* payload);
void NoOpHandler(void* userData, MessageRecord* payload);

}  // namespace engineapi
