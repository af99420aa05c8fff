// Kestrin220, the chess-problem solver library: its one export and its load and unload.

#include <cstdint>

#include "engineapi/engine_library.h"
#include "problemsolver/solver_control.h"
#include "problemsolver/solver_options.h"
#include "problemsolver/solver_session.h"

extern "C" ZELTO_ENGINE_EXPORT std::int32_t Engine(engineapi::BytePair* reply) {
  return engineapi::DescribeEngine(kestrin::KestrinLibrary(), reply);
}

[[gnu::constructor]] static void Load() {
  kestrin::DeclareSolverOptions();
  engineapi::DllMainHandler(kestrin::KestrinLibrary(), engineapi::PROCESS_ATTACH);
}

[[gnu::destructor]] static void Unload() {
  // Unloading waits for the library's threads: a search still running must end first.
  kestrin::StopFlag = 1;
  engineapi::DllMainHandler(kestrin::KestrinLibrary(), engineapi::PROCESS_DETACH);
}
