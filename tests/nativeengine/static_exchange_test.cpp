// The exchange test's counting rule and the quiescence delta test.

#include "nativeengine/static_exchange.h"

#include <gtest/gtest.h>

#include "core_fixture.h"

namespace zeltomax {
namespace {

using test::Mv;
using test::Root;

TEST(StaticExchange, CountingRuleCases) {
  const struct {
    const char* fen;
    EngineMove move;
    bool safe;
  } cases[] = {
      {"4k3/8/8/3n4/4P3/8/8/4K3 w - - 0 1", Mv("e4d5"), true},            // PxN: the victim is worth more
      {"4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1", Mv("d1d5"), false},          // QxP defended by a pawn
      {"4n2k/8/3b4/8/8/8/3R4/3Q3K w - - 0 1", Mv("d2d6"), true},          // RxB, knight defends, queen behind the rook
      {"7k/4p3/3b4/8/8/8/3R4/7K w - - 0 1", Mv("d2d6"), false},           // RxB defended by a pawn
      {"4n2k/8/3b4/8/8/8/3R4/7K w - - 0 1", Mv("d2d6"), false},           // RxB, knight defends, nothing behind
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", Mv("e5d6", KIND_EN_PASSANT), true},
      {"4k3/8/2n5/8/8/8/8/3RK3 w - - 0 1", Mv("d1d4"), false},            // a quiet move onto a knight's square
      {"4k3/8/8/8/8/8/8/3RK3 w - - 0 1", Mv("d1d4"), true},               // nothing attacks the square
      {"3rk3/8/8/3p4/8/8/3R4/3RK3 w - - 0 1", Mv("d2d5"), true},           // RxP: two rooks against one
      {"3rk3/3r4/8/3p4/8/8/3R4/4K3 w - - 0 1", Mv("d2d5"), false},         // RxP: one rook against two
      {"q6k/1b6/8/3n4/8/8/3R4/3Q3K w - - 0 1", Mv("d2d5"), false},        // RxN: the queen behind the bishop counts
      {"3rk3/3p4/8/3n4/8/8/3R4/4K3 w - - 0 1", Mv("d2d5"), true},          // RxN: the rook behind its pawn is dropped
      {"7k/6b1/5q2/8/8/1N6/8/3R3K w - - 0 1", Mv("d1d4"), true},           // the bishop behind the queen is no direct attacker
      {"4k3/8/8/3p4/8/5B2/8/3QK3 w - - 0 1", Mv("f3d5"), true},            // BxP undefended
      {"4k3/8/4p3/3p4/8/5B2/8/3QK3 w - - 0 1", Mv("f3d5"), false},         // BxP defended by a pawn
  };
  for (const auto& c : cases) {
    const PlyRecord* root = Root(c.fen);
    EXPECT_EQ(StaticExchange(root, c.move), c.safe) << c.fen;
  }
}

TEST(StaticExchange, DeltaTestPrunesHopelessCapturesOnly) {
  // Material: white is far behind; taking a pawn cannot reach alpha.
  PlyRecord* root = Root("4k3/8/8/3p4/8/8/8/3RK3 w - - 0 1");
  root->volatility = 0;  // margin 336
  root->eval = 0;
  root->alpha = 336 + 268 + 1;
  root->best = -32767;
  // Pruned: the optimistic value becomes the node's best.
  EXPECT_FALSE(QuiescenceDeltaTest(root, Mv("d1d5")));
  EXPECT_EQ(root->best, 336 + 268);
  root->alpha = 336 + 268;
  EXPECT_TRUE(QuiescenceDeltaTest(root, Mv("d1d5")));
  // Volatility beyond the table reads its last entry.
  root->volatility = 200;
  root->alpha = 4096 + 268;
  EXPECT_TRUE(QuiescenceDeltaTest(root, Mv("d1d5")));
  root->alpha = 4096 + 269;
  EXPECT_FALSE(QuiescenceDeltaTest(root, Mv("d1d5")));
  // Searched anyway: a capture that checks, directly or by discovery, and a pawn ending without pawns.
  root = Root("3k4/8/8/3p4/8/8/8/3RK3 w - - 0 1");
  root->volatility = 0;
  root->eval = 0;
  root->alpha = 30000;
  EXPECT_TRUE(QuiescenceDeltaTest(root, Mv("d1d5")));
  root = Root("4k3/8/8/8/2p5/8/4B3/4R1K1 w - - 0 1");
  root->volatility = 0;
  root->eval = 0;
  root->alpha = 30000;
  EXPECT_TRUE(QuiescenceDeltaTest(root, Mv("e2c4")));
  root = Root("4k3/8/8/3n4/8/8/8/3RK3 w - - 0 1");
  root->volatility = 0;
  root->eval = 0;
  root->alpha = 30000;
  EXPECT_TRUE(QuiescenceDeltaTest(root, Mv("d1d5")));
}

}  // namespace
}  // namespace zeltomax
