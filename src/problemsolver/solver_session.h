#pragma once
// The solver as an engine of the native interface: its command threads and handlers, and
// the thread of one search.

#include "engineapi/command_records.h"
#include "engineapi/engine_library.h"
#include "platform/interlocked.h"

namespace kestrin {

// A search thread holds the solver; later search threads wait for it in 10 ms sleeps.
extern platform::InterlockedWord SearchBusy;

// What the library's entry file binds and exports.
const engineapi::LibraryDefinition& KestrinLibrary();

void OpenSessionThread(const engineapi::GuiSettings& settings);
void CloseSessionThread();
void IdleCommandThread(const engineapi::HashSizeCommand& command);
void StartSolverSearch(void* userData, engineapi::MessageRecord* payload);
void StopSolverSearch(void* userData, engineapi::MessageRecord* payload);
// Ends a running search and lets queued ones end at once: the library is going away.
void StopSolverWork();

}  // namespace kestrin
