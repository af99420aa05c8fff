// zeltomax_tool VERB ARGS...: one front over Zeltomax's core, a verb per job.

#include <cstdio>
#include <string_view>

#include "nativeengine/bitbase.h"
#include "nativeengine/engine_setup.h"
#include "nativeengine/hash_tables.h"
#include "verbs.h"

namespace {

struct Verb {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* usage;
};

constexpr Verb VERBS[] = {
    {"perft", zeltomax_tool::RunPerftVerb,
     "perft FILE.epd [--max-leaves N] [--evasions]\n  perft \"FEN\" DEPTH [--evasions]"},
    {"eval", zeltomax_tool::RunEvalVerb, "eval \"FEN\"\n  eval --bench FILE.epd"},
    {"bitbase", zeltomax_tool::RunBitbaseVerb, "bitbase \"FEN\"..."},
    {"search", zeltomax_tool::RunSearchVerb, "search \"FEN\" DEPTH"},
    {"bench", zeltomax_tool::RunBenchVerb, "bench [DEPTH]"},
    {"tbprobe", zeltomax_tool::RunTbProbeVerb, "tbprobe DIR \"FEN\""},
};

int Usage() {
  std::fprintf(stderr, "usage: zeltomax_tool VERB ...\n");
  for (const Verb& verb : VERBS) std::fprintf(stderr, "  %s\n", verb.usage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  for (const Verb& verb : VERBS) {
    if (std::string_view(argv[1]) != verb.name) continue;
    // The core starts as the library's start-up does, with the smallest hash tables and the
    // bitbase files of the build tree.
    zeltomax::SetBitbaseFolder(ZELTOMAX_TOOL_BITBASE_FOLDER);
    zeltomax::ComputeHashSizes(0);
    if (!zeltomax::InitEngineTables()) {
      std::fprintf(stderr, "zeltomax_tool: the core's tables could not be allocated\n");
      return 1;
    }
    const int result = verb.run(argc - 2, argv + 2);
    zeltomax::FreeEngineTables();
    return result < 0 ? Usage() : result;
  }
  return Usage();
}
