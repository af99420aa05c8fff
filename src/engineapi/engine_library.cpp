#include "engineapi/engine_library.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <functional>

#include "engineapi/engine_thread.h"
#include "engineapi/profile.h"
#include "engineapi/waiting_answers.h"
#include "platform/module_object.h"
#include "platform/module_path.h"
#include "platform/thread.h"
#include "platform/tick_count.h"

namespace engineapi {

namespace {

// Module objects, built on first use: the attach code may run before this file's
// initialisers, and the library's objects must outlive the static destructors.
constinit platform::ModuleObject<std::string> libraryPath;
constinit platform::ModuleObject<std::string> enginesFolder;
std::string& library_path() { return libraryPath.get(); }
std::atomic<const void*> libraryModule{nullptr};
std::string& engines_folder() { return enginesFolder.get(); }

struct DescriptionState {
  SpinLock lock;  // concurrent `Engine` calls rewrite one archive
  Archive archive;
  EngineDescription description;
};
constinit platform::ModuleObject<DescriptionState> description;

DescriptionState& Description() { return description.get(); }

// The loaded library's state against process exit; written by its load code, its unload
// code and its exit hook, which the loader runs one at a time.
enum ModuleState : std::int32_t { MODULE_NOT_LOADED, MODULE_LOADED, MODULE_EXITING, MODULE_UNLOADED };
std::atomic<std::int32_t> moduleState{MODULE_NOT_LOADED};
const LibraryDefinition* loadedLibrary = nullptr;

// Runs when the host's process begins to exit, before the host's static objects go: as when
// the system ends a process, the library's threads must not outlive this point by much.
void ProcessExiting() {
  std::int32_t loaded = MODULE_LOADED;
  if (!moduleState.compare_exchange_strong(loaded, MODULE_EXITING)) return;  // unloaded first
  // Nothing more reaches the host, not even what a thread sends as its work stops; a message being
  // handed over is waited for within the exit's wait.
  const std::uint64_t start = platform::tick_count64();
  LibraryChannel().Mute(EXIT_WAIT_MS);
  DropWaitingAnswers();
  if (loadedLibrary->stopWork) loadedLibrary->stopWork();
  if (platform::read_word(InUseFlag) == 0) LibraryRequestHandler().ClearSlots();
  // A thread stuck in the host's callback must not hang the exit: it is left running, and
  // everything of the library that it touches is a module object that stays.
  const std::uint64_t spent = platform::tick_count64() - start;
  platform::join_started_threads_within(spent < EXIT_WAIT_MS ? static_cast<std::uint32_t>(EXIT_WAIT_MS - spent) : 0);
}

const LibraryDefinition& library_of(void* userData) { return *static_cast<const LibraryDefinition*>(userData); }

// Each take of CommandThreadBusy stores a ticket of its own: a thread that frees the flag
// before its answer must not free it again at its end, once the host's next command has it.
std::atomic<std::int32_t> lastTicket{0};

std::int32_t next_ticket() {
  std::int32_t ticket = 0;
  while (ticket == 0) ticket = lastTicket.fetch_add(1, std::memory_order_relaxed) + 1;
  return ticket;
}

void free_command_flag(std::int32_t ticket) { platform::interlocked_compare_exchange(CommandThreadBusy, 0, ticket); }

// Takes CommandThreadBusy and starts `body` on a command thread; a command that finds the
// flag taken is dropped without an answer, and so is one that finds no room in the library's order.
// With that order, the command's answers go out in its turn: the thread waits for what is owed
// before it, and what is owed after it waits for the thread's last answer. A thread that cannot
// start, refused or for want of memory even when tried again, fails its command: a library thread
// answers it with a status and `answer` (installing `install` first, the open's callback) where its
// thread would have answered; the flag stays held as long as that thread would have held it.
// Without an answer to give, the flag is freed at once.
void start_command_thread(const LibraryDefinition& library, std::int32_t answer, const CallbackRecord* install,
                          std::function<void()> body) {
  const std::int32_t ticket = next_ticket();
  if (platform::interlocked_compare_exchange(CommandThreadBusy, ticket, 0) != 0) return;
  const CommandTurns* turns = answer != 0 ? library.commandTurns : nullptr;
  const std::uint64_t turn = turns != nullptr ? turns->enter() : 0;
  if (turns != nullptr && turn == 0) {
    free_command_flag(ticket);
    return;
  }
  bool started = false;
  try {
    started = StartEngineThread(COMMAND_THREAD_STACK, [body = std::move(body), ticket, turns, turn] {
      if (turns != nullptr) turns->await(turn);
      try {
        body();
      } catch (...) {
        SendStatus(STATUS_EXCEPTION, DETAIL_COMMAND_THREAD);
      }
      free_command_flag(ticket);
      if (turns != nullptr) turns->end(turn);
    });
  } catch (...) {
    // No memory for the body's copy: the same as a thread the system refused.
  }
  if (started) return;
  if (answer == 0) {
    free_command_flag(ticket);
    return;
  }
  FailedCommand failed;
  failed.ticket = ticket;
  failed.answer = answer;
  failed.install = install != nullptr;
  if (install != nullptr) failed.callback = *install;
  failed.resolve = library.resolveCallback;
  if (turns == nullptr) {
    // Answered by the next library thread to run, or one started after this message.
    HoldCommandAnswer(failed);
    return;
  }
  if (!turns->fail(turn, failed)) free_command_flag(ticket);
}

// Builds the description and stores where its bytes are into `reply`.
std::int32_t WriteEngineDescription(const LibraryDefinition& library, BytePair& reply) {
  DescriptionState& state = Description();
  SpinLockGuard guard(state.lock);
  if (library.beforeDescribe) library.beforeDescribe(reply);
  EngineDescription& d = state.description;
  ResetDescription(d);
  d.words[0] = platform::read_word(InUseFlag) != 0 ? 1 : 0;
  d.author = library.author;
  d.engineName = library.engineName;
  d.credits = library.credits;
  d.country = library.country;
  d.values[0] = 1;
  d.values[2] = profile::DESCRIPTION_VALUE2;
  for (int i = 0; i < 3; ++i) d.values[3 + i] = profile::DESCRIPTION_VALUES_3_TO_5[i];
  d.callback.address = reinterpret_cast<std::uintptr_t>(&CommandEntry);
  d.callback.context = 0;
  d.options.DeleteAll();
  {
    // Command 11 may change the live options on another thread meanwhile.
    EngineOptions& live = LiveOptions();
    SectionLock::Scope scope(live.lock);
    d.options.Assign(live);
  }
  d.words[3] |= 1;
  d.words[2] |= profile::DESCRIPTION_WORD2;
  d.words[1] |= profile::DESCRIPTION_WORD1;
  if (library.completeDescription) library.completeDescription(d);
  state.archive.Reset();
  WriteDescription(state.archive, d);
  reply.data = state.archive.Payload();
  reply.length = state.archive.UsedLength();
  return 0;
}

}  // namespace

std::int32_t DescribeEngine(const LibraryDefinition& library, BytePair* reply) noexcept {
  if (reply == nullptr) return DESCRIBE_FAILED;
  try {
    return WriteEngineDescription(library, *reply);
  } catch (...) {
    // The host's call is the boundary: a failure becomes the answer.
    return DESCRIBE_FAILED;
  }
}

std::string FindEnginesFolder(const std::string& modulePath, const char* marker) {
  std::string lowered = modulePath;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::string wanted(marker);
  const std::size_t at = lowered.rfind(wanted);
  // The path keeps its case: on a case-sensitive file system a lower-cased path names
  // another folder.
  if (at != std::string::npos) return modulePath.substr(0, at + wanted.size());
  // Without the marker the module's own folder is where its files lie.
  const std::size_t slash = modulePath.rfind('/');
  return slash == std::string::npos ? std::string() : modulePath.substr(0, slash + 1);
}

const std::string& LibraryPath() { return library_path(); }

const void* LibraryModule() { return libraryModule.load(); }

const std::string& EnginesFolder() { return engines_folder(); }

std::int32_t DllMainHandler(const LibraryDefinition& library, AttachReason reason) {
  RequestHandler& handler = LibraryRequestHandler();
  const bool inUse = platform::read_word(InUseFlag) != 0;
  if (reason == PROCESS_ATTACH) {
    if (inUse) return 1;
    library_path() = platform::own_module_path();
    libraryModule.store(platform::own_module_handle());
    engines_folder() = FindEnginesFolder(library_path(), profile::ENGINES_MARKER);
    void* userData = const_cast<LibraryDefinition*>(&library);
    for (std::int32_t code = 1; code <= COMMAND_COUNT; ++code)
      handler.Bind(code, userData, library.handlers[static_cast<std::size_t>(code - 1)]);
    handler.BindAfterMessage(library.afterMessage);
    BindLibraryAnswers(library.answerWaiting);
  } else {
    // The host that unloads will never see it: no thread waits for a command's answer.
    DropWaitingAnswers();
    if (!inUse) {
      handler.ClearSlots();
      BindLibraryAnswers(nullptr);
    }
    platform::join_started_threads();
  }
  return 1;
}

void LibraryLoaded(const LibraryDefinition& library) {
  DllMainHandler(library, PROCESS_ATTACH);
  loadedLibrary = &library;
  moduleState.store(MODULE_LOADED);
  platform::on_module_exit(ProcessExiting);
}

void LibraryUnloading(const LibraryDefinition& library) {
  std::int32_t loaded = MODULE_LOADED;
  // At process exit the exit hook has done what can be done; memory goes with the process.
  if (!moduleState.compare_exchange_strong(loaded, MODULE_UNLOADED)) return;
  // The host that unloads hears nothing more: what waits is given up, and what a thread would send
  // as its work stops goes nowhere. A message being handed over is waited for before the work is
  // stopped, as the unload waits for the threads anyway.
  LibraryChannel().Mute();
  DropWaitingAnswers();
  if (library.stopWork) library.stopWork();
  DllMainHandler(library, PROCESS_DETACH);
  if (library.releaseAtUnload) library.releaseAtUnload();
  // Nothing of the library runs any more: its objects go before its code does.
  platform::release_module_objects();
}

void CmdOpen(void* userData, MessageRecord* payload) {
  const LibraryDefinition& library = library_of(userData);
  if (!library.openThread || !payload) return;
  const auto& settings = static_cast<const GuiSettings&>(*payload);
  start_command_thread(library, ANSWER_OPENED, &settings.connection.callback,
                       [thread = library.openThread, settings] { thread(settings); });
}

void CmdClose(void* userData, MessageRecord*) {
  const LibraryDefinition& library = library_of(userData);
  if (!library.closeThread) return;
  start_command_thread(library, ANSWER_CLOSED, nullptr, [thread = library.closeThread] { thread(); });
}

void CmdHashSize(void* userData, MessageRecord* payload) {
  const LibraryDefinition& library = library_of(userData);
  if (!library.hashSizeThread || !payload) return;
  start_command_thread(library, library.hashSizeAnswer, nullptr,
                       [thread = library.hashSizeThread, command = static_cast<const HashSizeCommand&>(*payload)] {
                         thread(command);
                       });
}

void CmdOptionValues(void*, MessageRecord* payload) {
  if (payload) LiveOptions().ApplyValues(static_cast<const OptionValues&>(*payload).options);
}

void NoOpHandler(void*, MessageRecord*) {}

}  // namespace engineapi
