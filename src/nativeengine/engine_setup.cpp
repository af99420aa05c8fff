#include "nativeengine/engine_setup.h"

#include "nativeengine/bitbase.h"
#include "nativeengine/endgame_patterns.h"
#include "nativeengine/engine_tables.h"
#include "nativeengine/hash_tables.h"
#include "nativeengine/ply_stack.h"

namespace zeltomax {

namespace {
// Written once by the first start-up; later start-ups run one at a time after it.
bool startupTablesBuilt = false;
}  // namespace

bool InitEngineTables() {
  if (!startupTablesBuilt) {
    InitAttackTables();
    InitEvalTables();
    InitPhaseWeights();
    InitPawnPhaseTable();
    InitLazyMarginTable();
    InitEvalParams();
    InitRankBonusTables();
    InitEndgamePatterns();
    startupTablesBuilt = true;
  }
  // A stack that cannot be allocated is reported like a hash table that cannot.
  const bool stack = AllocPlyStack();
  const bool hashes = AllocPawnHash() && AllocMainHash();
  ClearMainHash();
  LoadBitbases();
  return stack && hashes;
}

bool FreeEngineTables() {
  FreePlyStack();
  FreeMainHash();
  FreePawnHash();
  FreeBitbases();
  return true;
}

}  // namespace zeltomax
