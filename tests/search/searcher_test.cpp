/*
 * Tests the searcher's lookup tables and learning updates: the Reductions table at chosen spots
 * and its bounds, history bonuses by depth and check state with their penalties and limits, the
 * killer, counter-move and follow-up records, and that valuing a capture leaves the position as it
 * was. The fixture builds a position by playing UCI moves from a FEN and gives history keys both
 * for moves about to be played and for moves already played. Each test then reads the same slots
 * that updateHistory and updateKillers write, calling clear() between cases so every value starts
 * from zero.
 */
#include "search/searcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chess/move_text.h"
#include "chess/position.h"
#include "chess_tables.h"

namespace zelto {
namespace {

TEST(Reductions, SpotValuesAndTheEmptyFirstRowAndColumn) {
  test::init_chess_tables();
  Position pos;
  TransTable tt;
  Searcher searcher(&pos, nullptr, &tt);  // the main searcher fills the table

  struct Case {
    int pv, improving, index, depth, reduction;
  };
  // Each case is read as Reductions[pv][improving][index][depth]; for example index 63 at depth 3
  // gives 2, which is depth 3 less one.
  const Case cases[] = {
      {0, 0, 9, 10, 4},
      {0, 1, 9, 10, 3},
      {1, 0, 9, 10, 2},
      {1, 1, 9, 10, 2},
      {0, 0, 63, 63, 10},
      {1, 1, 63, 63, 8},
      {0, 0, 63, 3, 2},  // limited to depth − 1
      {0, 0, 2, 14, 1},  // the extra step starts at 1.5 ...
      {0, 0, 2, 15, 3},  // ... and only in a node neither PV nor improving
      {0, 1, 2, 15, 2},
      {1, 0, 1, 2, 0},  // a negative sum truncates to zero
  };
  for (const Case& c : cases)
    EXPECT_EQ(Reductions[c.pv][c.improving][c.index][c.depth], c.reduction)
        << c.pv << c.improving << " " << c.index << " " << c.depth;
  // Every entry is at most depth − 1, so depth minus reduction is always at least 1; row 0 and
  // column 0 must hold zero in all four pv and improving tables.
  for (int pv = 0; pv < 2; ++pv)
    for (int improving = 0; improving < 2; ++improving)
      for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(Reductions[pv][improving][i][0], 0);
        EXPECT_EQ(Reductions[pv][improving][0][i], 0);
        for (int d = 1; d < 64; ++d) ASSERT_LE(Reductions[pv][improving][i][d], d - 1);
      }
}

// A searcher over a position reached by playing UCI moves from a FEN.
class SearcherTest : public ::testing::Test {
 protected:
  // The chess tables are filled once for the whole suite, before any fixture is built.
  static void SetUpTestSuite() { test::init_chess_tables(); }

  void SetUp() override {
    tt_.resize(2);
    // A new searcher over the fixture's own position and table, so no history from an earlier test
    // remains.
    searcher_ = std::make_unique<Searcher>(&pos_, nullptr, &tt_);
  }

  // Check info is refreshed before each move and once after the last, so the tests work on an
  // up-to-date final position.
  void play(const std::string& fen, const std::vector<std::string>& moves) {
    ASSERT_TRUE(pos_.setFen(fen));
    for (const std::string& text : moves) {
      pos_.updateCheckInfo();
      pos_.doMove(parse_move(pos_, text), false);
    }
    pos_.updateCheckInfo();
  }
  Move move(const std::string& text) { return parse_move(pos_, text); }
  // Reads the piece on the from-square, so it must be called before the move is played.
  int key(const std::string& text) {
    const Move m = move(text);
    return history_key(pos_.pieceOn(move_from(m)), move_to(m));
  }
  // Key of the move played `plies` plies before the current position.
  int playedKey(int plies) {
    // Steps back through the state records and uses the recorded moved piece, since that move's
    // from-square is now empty; plies 1 is the last move played.
    const StateRecord* st = pos_.state - plies;
    return history_key(st->moved, move_to(st->move));
  }

  Position pos_;
  TransTable tt_;
  std::unique_ptr<Searcher> searcher_;
};

TEST_F(SearcherTest, HistoryStepShrinksWithDepth) {
  play(START_FEN, {"e2e4", "e7e5"});
  struct Case {
    int depth, main, cont1, cont2;
  };
  // One bonus from 0: 870 >> s, 675 >> (s − 1), 500 >> (s − 1).
  const Case cases[] = {{1, 6, 10, 7},       {2, 13, 21, 15},     {3, 13, 21, 15},    {4, 27, 42, 31},
                        {5, 27, 42, 31},     {6, 54, 84, 62},     {8, 54, 84, 62},    {9, 108, 168, 125},
                        {10, 108, 168, 125}, {11, 217, 337, 250}, {20, 217, 337, 250}};
  // Worked from the rule in the table's comment: depth 1 gives 870 >> 7 = 6, 675 >> 6 = 10 and 500
  // >> 6 = 7; by depth 11 the shift is 2, giving 217, 337 and 250, and deeper searches keep that
  // step.
  const int k = key("g1f3");
  for (const Case& c : cases) {
    searcher_->clear();
    // No quiet moves are passed, so only the best move's slots change.
    searcher_->updateHistory(move("g1f3"), c.depth, nullptr, 0);
    EXPECT_EQ((*searcher_->mainHistory[0])[k], c.main) << "depth " << c.depth;
    EXPECT_EQ((*searcher_->contHistory[0])[playedKey(1)][k], c.cont1) << "depth " << c.depth;
    EXPECT_EQ((*searcher_->contHistory[1])[playedKey(2)][k], c.cont2) << "depth " << c.depth;
  }
}

TEST_F(SearcherTest, QuietMovesTriedBeforeTheBestLoseWhatTheBestGains) {
  play(START_FEN, {"e2e4", "e7e5"});
  const Move quiets[] = {move("b1c3"), move("d2d4")};
  // Depth 20 uses the largest step, so the best gains 217, 337 and 250, and each earlier quiet
  // loses exactly as much.
  searcher_->updateHistory(move("g1f3"), 20, quiets, 2);
  for (const char* text : {"b1c3", "d2d4"}) {
    const int k = key(text);
    EXPECT_EQ((*searcher_->mainHistory[0])[k], -217) << text;
    EXPECT_EQ((*searcher_->contHistory[0])[playedKey(1)][k], -337) << text;
    EXPECT_EQ((*searcher_->contHistory[1])[playedKey(2)][k], -250) << text;
  }
  EXPECT_EQ((*searcher_->mainHistory[0])[key("g1f3")], 217);
  EXPECT_EQ((*searcher_->mainHistory[1])[key("g1f3")], 0);  // not in check
}

TEST_F(SearcherTest, InCheckTheSecondMainHistoryLearns) {
  // The black queen on d2 gives check, so the bonus for taking it must go to mainHistory[1] only.
  play("4k3/8/8/8/8/8/3q4/4K3 w - - 0 1", {});
  ASSERT_TRUE(pos_.inCheck());
  searcher_->updateHistory(move("e1d2"), 20, nullptr, 0);
  EXPECT_EQ((*searcher_->mainHistory[1])[key("e1d2")], 217);
  EXPECT_EQ((*searcher_->mainHistory[0])[key("e1d2")], 0);
}

TEST_F(SearcherTest, HistoriesStayWithinTheirLimits) {
  play(START_FEN, {"d2d4", "g8f6"});
  const int best = key("c2c4"), other = key("g1f3");
  const Move bad[] = {move("g1f3")};
  // Depths cycle from 1 to 20 over 500 rounds, rewarding c2c4 and penalising g1f3 each time.
  for (int i = 0; i < 500; ++i) searcher_->updateHistory(move("c2c4"), 1 + i % 20, bad, 1);
  const auto& h = *searcher_->mainHistory[0];
  const auto& c1 = (*searcher_->contHistory[0])[playedKey(1)];
  const auto& c2 = (*searcher_->contHistory[1])[playedKey(2)];
  EXPECT_LE(h[best], 870);
  EXPECT_GE(h[best], 860);  // close to the limit after many bonuses
  EXPECT_GE(h[other], -870);
  EXPECT_LE(h[other], -860);
  EXPECT_LE(c1[best], 675);
  EXPECT_GE(c1[other], -675);
  EXPECT_LE(c2[best], 500);
  EXPECT_GE(c2[other], -500);

  // Set to a value other than 96 so the test shows that clear() resets it; the references taken
  // above are read again, so the tables must be emptied in place.
  searcher_->averageDepth = 12.5;
  searcher_->clear();
  EXPECT_EQ(h[best], 0);
  EXPECT_EQ(c1[other], 0);
  EXPECT_EQ(searcher_->averageDepth, 96.0);
}

TEST_F(SearcherTest, NewKillerPushesTheFirstDownAndTheCounterMoveIsRecorded) {
  play(START_FEN, {"e2e4", "e7e5"});
  StackEntry* entry = searcher_->stackAt(0);
  // Bits from 24 upward carry a tag: the new first killer is stored with 64, the pushed-down one
  // with 20, whatever tag or MOVE_GOOD_SEE flag the move arrived with.
  const Move old = move("d2d4") | (Move{64} << 24);
  entry->killers[0] = old;
  entry->killers[1] = move("b1c3") | (Move{20} << 24);

  searcher_->updateKillers(move("g1f3") | MOVE_GOOD_SEE | (Move{7} << 24), entry);
  EXPECT_EQ(entry->killers[0], move("g1f3") | (Move{64} << 24));
  EXPECT_EQ(entry->killers[1], move("d2d4") | (Move{20} << 24));
  const std::uint32_t* pair = (*searcher_->counterMoves)[playedKey(1)];
  EXPECT_EQ(pair[0], move("g1f3") | (Move{20} << 24));
  EXPECT_EQ(pair[1], 0u);

  // The first killer again: killers stay, the counter-move pair takes the other answer first.
  (*searcher_->counterMoves)[playedKey(1)][0] = move("f1c4") | (Move{20} << 24);
  // g1f3 is already the first killer, so the killers stay; the counter-move pair puts g1f3 in slot
  // 0 and moves f1c4 to slot 1.
  searcher_->updateKillers(move("g1f3"), entry);
  EXPECT_EQ(entry->killers[0], move("g1f3") | (Move{64} << 24));
  EXPECT_EQ(entry->killers[1], move("d2d4") | (Move{20} << 24));
  EXPECT_EQ(pair[0], move("g1f3") | (Move{20} << 24));
  EXPECT_EQ(pair[1], move("f1c4") | (Move{20} << 24));

  // The same answer once more changes nothing.
  searcher_->updateKillers(move("g1f3"), entry);
  EXPECT_EQ(pair[1], move("f1c4") | (Move{20} << 24));
}

TEST_F(SearcherTest, EscapeFromTheManJustMovedIsNoKiller) {
  struct Case {
    const char* fen;
    const char* last;  // the opponent's move that attacks the man
    const char* best;  // the man steps away
    bool secondKillerReal;
    bool stored;
  };
  // stored says whether the white man's escape becomes the first killer: blocked only when a
  // non-king attacker would win material and a second killer already exists.
  const Case cases[] = {
      {"1n2k3/8/8/8/3B4/8/8/4K3 b - - 0 1", "b8c6", "d4e3", true, false},  // knight attack
      {"1n2k3/8/8/8/3B4/8/8/4K3 b - - 0 1", "b8c6", "d4e3", false, true},  // no second killer yet
      {"4k3/3p4/8/4N3/8/8/8/4K3 b - - 0 1", "d7d6", "e5f3", true, false},  // pawn attack
      {"4kb2/8/8/8/8/8/3N4/7K b - - 0 1", "f8b4", "d2f3", true, false},    // bishop wins the knight
      {"4kb2/8/8/8/8/8/3N4/2K5 b - - 0 1", "f8b4", "d2f3", true, true},    // defended: an even trade
      {"4kb2/8/8/8/8/2P5/3N4/7K b - - 0 1", "f8b4", "d2f3", true, true},   // the line is blocked
      {"8/8/8/8/8/5k2/8/3N3K b - - 0 1", "f3e2", "d1c3", true, true},      // a king's attack does not count
  };
  for (const Case& c : cases) {
    play(c.fen, {c.last});
    StackEntry* entry = searcher_->stackAt(0);
    *entry = StackEntry{};
    entry->killers[0] = move("h1h2");
    if (c.secondKillerReal) entry->killers[1] = move("g1g2");
    // Empties the counter-move slot, so the check below sees only this case's answer.
    searcher_->clear();
    // Pointer, key, node count and ply are all recorded, since each would differ if a move made
    // while valuing the capture were not undone.
    const StateRecord* state = pos_.state;
    const Key key = state->key;
    const std::uint64_t nodes = pos_.nodes;
    const std::uint32_t ply = pos_.ply;
    searcher_->updateKillers(move(c.best), entry);
    EXPECT_EQ(entry->killers[0] == (move(c.best) | (Move{64} << 24)), c.stored) << c.fen << " " << c.last;
    // Valuing the opponent's capture leaves the position as it was.
    EXPECT_EQ(pos_.state, state);
    EXPECT_EQ(pos_.state->key, key);
    EXPECT_EQ(pos_.nodes, nodes);
    EXPECT_EQ(pos_.ply, ply);
    // Black played last, so white must still be to move.
    EXPECT_EQ(pos_.sideToMove, WHITE);
    // The counter-move is learnt either way.
    EXPECT_EQ((*searcher_->counterMoves)[playedKey(1)][0], move(c.best) | (Move{20} << 24)) << c.fen;
  }
}

TEST_F(SearcherTest, FollowUpMoveIsLearntWhenTheReplyWasTheIidMove) {
  play(START_FEN, {"e2e4", "e7e5"});
  // Entry − 1 is the stack entry of the ply before, where black's reply was chosen.
  StackEntry* entry = searcher_->stackAt(2);
  const Move best = move("g1f3");
  (entry - 1)->iidMove = (pos_.state - 1)->move;  // black's reply was its internal-iterative-deepening move
  searcher_->updateKillers(best, entry);
  // The follow-up is keyed by white's own move two plies back, e2e4, and stored with tag 20.
  EXPECT_EQ((*searcher_->followupMoves)[playedKey(2)], best | (Move{20} << 24));

  // Empties the follow-up slot; with d7d5 as the recorded move the reply played differs, so the
  // slot stays 0.
  searcher_->clear();
  (entry - 1)->iidMove = move("d7d5");
  searcher_->updateKillers(best, entry);
  EXPECT_EQ((*searcher_->followupMoves)[playedKey(2)], 0u);
}

}  // namespace
}  // namespace zelto
