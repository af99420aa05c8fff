// Ordering scores and the pick: unsigned comparison puts safe captures and killers first,
// equal scores keep their order, and picking removes by moving the last entry in.

#include "nativeengine/move_ordering.h"

#include <gtest/gtest.h>

#include <vector>

#include "core_fixture.h"
#include "nativeengine/move_generation.h"

namespace zeltomax {
namespace {

using test::Mv;
using test::Root;

// Fills the root's list with `moves` (scores as given) and returns its first entry.
MoveListEntry* SetList(PlyRecord* root, const std::vector<MoveListEntry>& entries) {
  MoveListEntry* first = root[-1].listEnd;
  for (std::size_t i = 0; i < entries.size(); ++i) first[i] = entries[i];
  root->listEnd = first + entries.size();
  return first;
}

std::vector<EngineMove> PickAll(PlyRecord* root) {
  std::vector<EngineMove> order;
  while (root->listEnd > root[-1].listEnd) order.push_back(PickBestMove(root));
  return order;
}

TEST(MoveOrdering, PickComparesUnsignedTakesTheFirstOfEqualsAndMovesTheLastIn) {
  PlyRecord* root = Root("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
  MoveListEntry* first = SetList(root, {{1, 5}, {2, static_cast<std::uint32_t>(-41)}, {3, 9}, {4, 9},
                                        {5, static_cast<std::uint32_t>(-40)}});
  EXPECT_EQ(PickBestMove(root), 5u);
  EXPECT_EQ(first[4 - 0].move, 5u);  // untouched beyond the new end
  EXPECT_EQ(root->listEnd, first + 4);
  EXPECT_EQ(PickAll(root), (std::vector<EngineMove>{2, 4, 3, 1}));  // 4 took 2's place
  EXPECT_EQ(PickBestMove(root), 0u);  // an empty list
}

TEST(MoveOrdering, SafeCapturesFirstInMvvLvaOrderThenLosingOnes) {
  // The queen's captures lose to the pawn defence; the pawn and knight captures are safe.
  PlyRecord* root = Root("4k3/8/2p1p3/3r1q2/4P3/2N5/8/3QK3 w - - 0 1");
  MoveListEntry* first = root->listEnd;
  GenerateCaptures(root);
  MoveListEntry* last = root->listEnd;
  ScoreCaptures(root, first, last);
  std::vector<EngineMove> order;
  while (root->listEnd > first) order.push_back(PickBestMove(root) & ~MARK_SAFE_CAPTURE & 0xffff);
  // exf5 (pawn takes queen: 30 - 1 - 1 - 40), exd5 (22 - 1 - 1 - 40), Nxd5 (22 - 3 - 1 - 40); the queen's capture
  // of the defended rook comes last.
  EXPECT_EQ(order, (std::vector<EngineMove>{Mv("e4f5"), Mv("e4d5"), Mv("c3d5"), Mv("d1d5")}));
  root->listEnd = first;
  GenerateCaptures(root);
  ScoreCaptures(root, first, root->listEnd);
  for (MoveListEntry* e = first; e < root->listEnd; ++e)
    EXPECT_EQ((e->move & MARK_SAFE_CAPTURE) != 0, MoveFrom(e->move) != test::Sq("d1")) << std::hex << e->move;
  root->listEnd = first;
}

TEST(MoveOrdering, RecaptureOnTheLastSquareIsPreferred) {
  PlyRecord* root = Root("4k3/8/8/3n1n2/4P3/8/8/4K3 w - - 0 1");
  root->move = Mv("c7d5");  // the opponent's last move landed on d5
  MoveListEntry* first = SetList(root, {{Mv("e4f5"), 0}, {Mv("e4d5"), 0}});
  ScoreQuiescenceCaptures(root, first, root->listEnd);
  EXPECT_EQ(first[0].score, 18u - 1 - 1);
  EXPECT_EQ(first[1].score, 18u - 1);
  root->listEnd = first;
}

TEST(MoveOrdering, KillersThenTheQuietOrderTable) {
  PlyRecord* root = Root("4k3/8/8/8/8/8/8/RN2K3 w - - 0 1");
  QuietOrderTable[WHITE_ROOK][test::Sq("a5")] = 3000;
  QuietOrderTable[WHITE_KNIGHT][test::Sq("c3")] = 2048;
  root->killer1 = static_cast<std::uint16_t>(Mv("e1d2"));
  root->killer2 = static_cast<std::uint16_t>(Mv("b1a3"));
  MoveListEntry* first = SetList(root, {{Mv("b1c3"), 0}, {Mv("b1a3"), 0}, {Mv("a1a5"), 0}, {Mv("e1d2"), 0}});
  ScoreQuiets(root, first, root->listEnd);
  EXPECT_EQ(first[0].score, 2048u + 0x100);
  EXPECT_EQ(first[1].move, Mv("b1a3") | MARK_KILLER2);
  EXPECT_EQ(first[3].move, Mv("e1d2") | MARK_KILLER1);
  EXPECT_EQ(PickAll(root), (std::vector<EngineMove>{Mv("e1d2") | MARK_KILLER1, Mv("b1a3") | MARK_KILLER2, Mv("a1a5"),
                                                     Mv("b1c3")}));
  QuietOrderTable[WHITE_ROOK][test::Sq("a5")] = 0;
  QuietOrderTable[WHITE_KNIGHT][test::Sq("c3")] = 0;
}

TEST(MoveOrdering, EvasionsTakeTheCheckerFirstAndPreferSafeSquares) {
  // The rook on e1 checks along the rank; Nxe1 takes it, the king's steps are quiet evasions.
  PlyRecord* root = Root("4k3/8/8/8/8/5N2/8/3Kr3 w - - 0 1");
  MoveListEntry* first = SetList(root, {{Mv("f3e1"), 0}, {Mv("d1c1"), 0}, {Mv("d1c2"), 0}});
  ScoreEvasions(root, first, root->listEnd);
  EXPECT_EQ(first[0].score, static_cast<std::uint32_t>(22 - 3 - 40));  // safe capture of the checker
  EXPECT_EQ(first[1].score, QuietOrderTable[WHITE_KING][test::Sq("c1")] + 0x100);  // still on the rook's line
  EXPECT_EQ(first[2].score, QuietOrderTable[WHITE_KING][test::Sq("c2")] + 0x100 + 0x70000000u);
  root->listEnd = first;
  ClearHistory();
  HistoryTable[WHITE_PAWN][5] = 7;
  ClearHistory();
  EXPECT_EQ(HistoryTable[WHITE_PAWN][5], 0u);
}

}  // namespace
}  // namespace zeltomax
