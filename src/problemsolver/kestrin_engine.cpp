// Kestrin220, the chess-problem solver library: its one export and its load and unload.

#include <cstdint>

#include "engineapi/engine_library.h"
#include "problemsolver/solver_options.h"
#include "problemsolver/solver_session.h"

extern "C" ZELTO_ENGINE_EXPORT std::int32_t Engine(engineapi::BytePair* reply) {
  return engineapi::DescribeEngine(kestrin::KestrinLibrary(), reply);
}

[[gnu::constructor]] static void Load() {
  kestrin::DeclareSolverOptions();
  engineapi::LibraryLoaded(kestrin::KestrinLibrary());
}

// Unloading stops a running search (the definition's stopWork) and waits for it to end.
[[gnu::destructor]] static void Unload() { engineapi::LibraryUnloading(kestrin::KestrinLibrary()); }
