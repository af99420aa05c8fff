// Zeltomax, the native-interface chess engine library ("Zelto 13 SE"): its one export and its
// load and unload.

#include <cstdint>

#include "engineapi/engine_library.h"
#include "nativeengine/engine_commands.h"
#include "nativeengine/engine_strings.h"

extern "C" ZELTO_ENGINE_EXPORT std::int32_t Engine(engineapi::BytePair* reply) {
  return engineapi::DescribeEngine(zeltomax::ZeltomaxLibrary(), reply);
}

[[gnu::constructor]] static void Load() {
  zeltomax::RegisterEngineStrings();
  engineapi::LibraryLoaded(zeltomax::ZeltomaxLibrary());
}

// Unloading cancels the searches, stops the service thread (the definition's stopWork), waits
// for every thread and frees the tables a host left open (its releaseAtUnload).
[[gnu::destructor]] static void Unload() { engineapi::LibraryUnloading(zeltomax::ZeltomaxLibrary()); }
