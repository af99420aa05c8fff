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
  engineapi::DllMainHandler(zeltomax::ZeltomaxLibrary(), engineapi::PROCESS_ATTACH);
}

[[gnu::destructor]] static void Unload() {
  // Unloading waits for the library's threads: searches end, the service thread leaves, and
  // tables a host left open are freed once nothing runs.
  zeltomax::StopEngineWork();
  engineapi::DllMainHandler(zeltomax::ZeltomaxLibrary(), engineapi::PROCESS_DETACH);
  zeltomax::ReleaseAtUnload();
}
