#pragma once
// Zeltomax's side of the command flow: the handlers bound to the host's commands, the
// start-up, unload and hash-resize threads, one search thread per search command, and the
// work they share (table clearing, shutdown, new game). Handlers return at once.

#include <atomic>
#include <cstdint>

#include "engineapi/command_records.h"
#include "engineapi/engine_library.h"
#include "engineapi/message_record.h"
#include "engineapi/option_list.h"
#include "platform/dialog.h"

namespace zeltomax {

// What the library's entry file binds and exports.
const engineapi::LibraryDefinition& ZeltomaxLibrary();

// ---- Handlers (host's threads)

// Command 4: queues a copy of the request and starts its search thread.
void CmdSearch(void* userData, engineapi::MessageRecord* payload);
// Command 6: cancels every queued request and the running one, aborts the search.
void CmdStop(void* userData, engineapi::MessageRecord* payload);
// Command 7: no request ponders any more; the search goes on under its time limit, or ends
// when that ran out while it pondered.
void CmdPonderHit(void* userData, engineapi::MessageRecord* payload);
// Command 8: the best move so far, when there is a choice or a move was reported already.
void CmdMoveNow(void* userData, engineapi::MessageRecord* payload);
// Command 10: clears the tables and renews the tablebases once per game, at once when the
// engine is idle, else by the next search thread; nothing before open or after close.
void CmdNewGame(void* userData, engineapi::MessageRecord* payload);

// ---- Threads

void StartupThread(const engineapi::GuiSettings& settings);
void UnloadThread();
void HashResizeThread(const engineapi::HashSizeCommand& command);
// Serves the oldest queued request: answers 5, searches it unless it was cancelled or the
// engine is not ready, answers 6.
void SearchRequestThread();

// ---- Shared work (holder of SearchBusy)

// Releases the tablebases and the tables and clears EngineReady; nothing when not ready.
void ShutdownEngine();
// ClearTables, and the tablebases renewed when no new game did so since the last search.
void NewGameWork();
// The dialog procedure of the start-up dialog: it handles the initialisation only.
std::intptr_t StartupDialogProc(platform::DialogHandle dialog, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);

// Forgets the handle that the driver kept of the searching thread (engine_state.h).
void ReleaseSearchThreadHandle();

// Set once the library is being unloaded: no service thread starts any more.
extern std::atomic<std::uint8_t> LibraryUnloading;
// At unload: every search cancelled, the service thread stopped (threads are joined after).
void StopEngineWork();
// After the threads were joined at unload: tables a host never closed are freed.
void ReleaseAtUnload();

}  // namespace zeltomax
