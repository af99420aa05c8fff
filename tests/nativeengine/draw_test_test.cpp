// The draw test before the hash probe: repetitions against the line and the game, the
// fifty-move rule, and the reversal shortcut.

#include "nativeengine/draw_test.h"

#include <gtest/gtest.h>

#include "core_fixture.h"
#include "nativeengine/hash_tables.h"
#include "nativeengine/ply_stack.h"

namespace zeltomax {
namespace {

using test::Mv;

constexpr std::uint64_t KEY = 0x0123456789abcdefULL;

// The record at `ply` below a fresh root, with its key, reversible count and beta; the history
// keys are all different from KEY unless a case sets one.
PlyRecord* Line(int ply, int reversible, int beta = 50) {
  PlyRecord* root = test::Root("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
  for (int i = -KEYS_BEFORE_ROOT; i <= 20; ++i) HistoryKey(MainSearchContext, i) = 0x1000 + static_cast<std::uint64_t>(i + 200);
  for (int i = -1; i <= 20; ++i) root[i].move = Mv("a1a2") + static_cast<EngineMove>(i + 1);  // no reversals
  PlyRecord* record = root + ply;
  record->ply = static_cast<std::uint8_t>(ply);
  record->context = &MainSearchContext;
  record->key = KEY;
  record->reversible = static_cast<std::uint8_t>(reversible);
  record->beta = beta;
  return record;
}

TEST(DrawTest, Cases) {
  struct Case {
    const char* name;
    int ply, reversible, beta;
    std::initializer_list<int> repeatedAt;  // history indexes holding KEY
    EngineMove move, twoPliesUp;            // the moves into the record and two records up (0: none set)
    std::int8_t depth;                      // expected result depth (lower and upper)
  } cases[] = {
      {"repetition at ply 3", 3, 4, 50, {-1}, 0, 0, RESULT_DRAW_DEPTH},
      {"one repetition is not enough at ply 1", 1, 4, 50, {-3}, 0, 0, RESULT_NOT_FOUND_DEPTH},
      {"two repetitions at ply 1", 1, 6, 50, {-3, -5}, 0, 0, RESULT_DRAW_DEPTH},
      {"a repetition beyond the reversible plies does not count", 6, 5, 50, {0}, 0, 0, RESULT_NOT_FOUND_DEPTH},
      {"a repetition at the last reversible ply counts", 6, 6, 50, {0}, 0, 0, RESULT_DRAW_DEPTH},
      {"repetition of a game position before the root", 2, 40, 50, {-36}, 0, 0, RESULT_DRAW_DEPTH},
      {"an odd distance is the other side to move", 5, 10, 50, {0, 2}, 0, 0, RESULT_NOT_FOUND_DEPTH},
      {"fifty moves", 4, 100, 50, {}, 0, 0, RESULT_DRAW_DEPTH},
      {"fifty moves less one", 4, 99, 50, {}, 0, 0, RESULT_NOT_FOUND_DEPTH},
      {"reversal at beta 0", 2, 3, 0, {}, Mv("f3g1"), Mv("g1f3"), RESULT_REVERSAL_DEPTH},
      {"no reversal at beta 1", 2, 3, 1, {}, Mv("f3g1"), Mv("g1f3"), RESULT_NOT_FOUND_DEPTH},
      {"no reversal below 3 reversible plies", 2, 2, 0, {}, Mv("f3g1"), Mv("g1f3"), RESULT_NOT_FOUND_DEPTH},
      {"reversal needs the same kind", 2, 3, 0, {}, Mv("f3g1"), Mv("g1f3", KIND_DOUBLE_PUSH), RESULT_NOT_FOUND_DEPTH},
      {"reversal before the repetition", 4, 4, -5, {0}, Mv("f3g1"), Mv("g1f3"), RESULT_REVERSAL_DEPTH},
  };
  for (const Case& c : cases) {
    PlyRecord* record = Line(c.ply, c.reversible, c.beta);
    for (int index : c.repeatedAt) HistoryKey(MainSearchContext, index) = KEY;
    if (c.move) {
      record->move = c.move | MARK_CAPTURE;  // marks above the low 16 bits do not matter
      record[-2].move = c.twoPliesUp;
    }
    const HashResult result = TestDrawAndProbe(record);
    EXPECT_EQ(result.lowerDepth, c.depth) << c.name;
    EXPECT_EQ(result.upperDepth, c.depth) << c.name;
    if (c.depth != RESULT_NOT_FOUND_DEPTH) {
      EXPECT_EQ(result.lower, 0) << c.name;
      EXPECT_EQ(result.upper, 0) << c.name;
    }
  }
}

TEST(DrawTest, WithoutADrawTheHashAnswersAndProbeHashMoveKeepsTheDepth) {
  PlyRecord* record = Line(3, 2);
  record->depth = 9;
  record->bestMove = Mv("e1e2");
  StoreLowerWithMove(record, 21);
  const HashResult hit = TestDrawAndProbe(record);
  EXPECT_EQ(hit.lower, 21);
  EXPECT_EQ(hit.lowerDepth, 9);
  EXPECT_EQ(ProbeHashMove(record), Mv("e1e2"));
  EXPECT_EQ(record->hashDepth, 9);
  record->reversible = 100;
  EXPECT_EQ(ProbeHashMove(record), 0u);
  EXPECT_EQ(record->hashDepth, RESULT_DRAW_DEPTH);
  record->key ^= 1ULL << 40;
  record->reversible = 0;
  EXPECT_EQ(ProbeHashMove(record), 0u);
  EXPECT_EQ(record->hashDepth, RESULT_NOT_FOUND_DEPTH);
  ClearMainHash();
}

}  // namespace
}  // namespace zeltomax
