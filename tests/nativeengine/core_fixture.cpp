/*
 * Starts the core once per test process with the smallest hash sizes, then sets the main search's
 * root from a FEN for each test.
 */
#include "core_fixture.h"

#include <gtest/gtest.h>

#include <string>

#include "nativeengine/engine_setup.h"
#include "nativeengine/hash_tables.h"
#include "nativeengine/ply_stack.h"
#include "position_setup.h"

namespace zeltomax::test {

void StartCore() {
  // A static local runs the set-up only on the first call; later calls just recheck its result.
  static const bool started = [] {
    ComputeHashSizes(0);
    return InitEngineTables();
  }();
  ASSERT_TRUE(started);
}

PlyRecord* Root(std::string_view fen) {
  StartCore();
  std::string error;
  EXPECT_TRUE(zeltomax_tool::SetRootFromFen(fen, &error)) << fen << ": " << error;
  return MainSearchContext.root;
}

}  // namespace zeltomax::test
