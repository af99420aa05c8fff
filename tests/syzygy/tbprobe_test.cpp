// Probes against the real tables: the values an independent prober read, and agreement
// of every value with the values one move further (the rules of chess as the oracle).
#include "syzygy/tbprobe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include "chess/move_text.h"
#include "chess_fen.h"
#include "search/searcher.h"
#include "tb_test_support.h"

namespace zelto {
namespace {

class TbProbeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::load_tables(test::syzygy_dir()); }
  // The tables present in the shared directory.
  static std::vector<std::string> shared_tables() {
    std::vector<std::string> names;
    for (const std::string& name : tb_material_names())
      if (tb_find(tb_name_key(name, false))) names.push_back(name);
    return names;
  }
  int wdl(const std::string& fen) {
    Position pos;
    pos.setFen(fen);
    int success = 0;
    const int v = probe_wdl(pos, history, &success);
    EXPECT_NE(success, 0) << fen;
    return v;
  }
  // The WDL value from one move further: mate, stalemate, or the best child.
  int wdl_by_moves(Position& pos) {
    const std::vector<Move> moves = test::all_legal_moves(pos, history);
    if (moves.empty()) return pos.inCheck() ? -2 : 0;
    int best = -2;
    for (const Move m : moves) {
      pos.doMove(m, pos.givesCheck(m));
      int success = 0;
      best = std::max(best, -probe_wdl(pos, history, &success));
      EXPECT_NE(success, 0);
      pos.undoMove();
    }
    return best;
  }
  HistoryTables history;
};

TEST_F(TbProbeTest, AgreesWithTheIndependentProber) {
  std::ifstream in(test::syzygy_dir() + "/expected.tsv");
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string fen;
    int expectedWdl, expectedDtz;
    std::getline(fields, fen, '\t');
    fields >> expectedWdl >> expectedDtz;
    ++rows;
    Position pos;
    pos.setFen(fen);
    int success = 0;
    EXPECT_EQ(probe_wdl(pos, history, &success), expectedWdl) << fen;
    EXPECT_NE(success, 0) << fen;
    const int dtz = probe_dtz(pos, history, &success);
    EXPECT_NE(success, 0) << fen;
    // The sign follows the WDL value; tables that store full moves round by one ply.
    EXPECT_EQ((dtz > 0) - (dtz < 0), (expectedWdl > 0) - (expectedWdl < 0)) << fen;
    EXPECT_LE(std::abs(std::abs(dtz) - expectedDtz), 1) << fen << " dtz " << dtz;
  }
  EXPECT_EQ(rows, 1600);
}

TEST_F(TbProbeTest, WdlAgreesWithTheValuesOneMoveOn) {
  std::mt19937_64 rng(20260117);
  int checked = 0;
  for (const std::string& name : shared_tables()) {
    for (int i = 0; i < 80; ++i) {
      Position pos;
      test::random_position(name, rng, pos);
      int success = 0;
      const int v = probe_wdl(pos, history, &success);
      ASSERT_NE(success, 0) << name;
      // Values spoilt by the 50-move rule do not follow from the children alone.
      if (v == 1 || v == -1) continue;
      const int byMoves = wdl_by_moves(pos);
      if (byMoves == 1 || byMoves == -1) continue;
      EXPECT_EQ(v, byMoves) << test::fen_of(pos);
      ++checked;
    }
  }
  EXPECT_GT(checked, 2500);
}

// Positions without captures: for them the DTZ tables hold real values for both results.
TEST_F(TbProbeTest, DtzAgreesWithTheValuesOneMoveOn) {
  std::mt19937_64 rng(4242);
  int checked = 0, otherSideStored = 0;
  for (const std::string& name : shared_tables()) {
    for (int tries = 0, done = 0; done < 25 && tries < 4000; ++tries) {
      Position pos;
      test::random_position(name, rng, pos);
      int success = 0;
      const int v = probe_wdl(pos, history, &success);
      if ((v != 2 && v != -2) || success != 1) continue;
      const std::vector<Move> moves = test::all_legal_moves(pos, history);
      if (moves.empty() || std::any_of(moves.begin(), moves.end(), [](Move m) { return m & MOVE_CAPTURE; }))
        continue;
      const int dtz = probe_dtz(pos, history, &success);
      ASSERT_NE(success, 0) << test::fen_of(pos);
      int tableSuccess = 1;
      tb_probe_dtz_table(pos, v, &tableSuccess);
      otherSideStored += tableSuccess == -1;

      // Winner: the quickest way to a zeroing move; loser: the longest.
      int expected = v > 0 ? 1000 : 0;
      bool spoilt = false;
      for (const Move m : moves) {
        const bool zeroing = type_of(pos.pieceOn(move_from(m))) == PAWN;
        pos.doMove(m, pos.givesCheck(m));
        const int child = probe_wdl(pos, history, &success);
        const int childDtz = zeroing || child == 0 ? 0 : probe_dtz(pos, history, &success);
        pos.undoMove();
        spoilt |= child == 1 || child == -1;
        if (v > 0 && child == -2) expected = std::min(expected, zeroing ? 1 : 1 - childDtz);
        if (v < 0 && child == 2) expected = std::max(expected, zeroing ? 1 : 1 + childDtz);
      }
      if (spoilt) continue;
      ++done;
      ++checked;
      EXPECT_LE(std::abs(std::abs(dtz) - expected), 1) << test::fen_of(pos) << " dtz " << dtz;
      EXPECT_EQ(dtz > 0, v > 0) << test::fen_of(pos);
    }
  }
  EXPECT_GT(checked, 500);
  EXPECT_GT(otherSideStored, 100);  // the one-ply search over the other side's table ran
}

TEST_F(TbProbeTest, EnPassantIsResolvedBeforeTheTable) {
  // The tables know nothing of en passant; here the capture changes the value, once in check.
  for (const char* fen : {"8/8/8/pP6/8/5K2/8/2k5 w - a6 0 1", "4k3/6K1/8/2Pp4/8/8/8/8 w - d6 0 1",
                          "k7/8/8/2pP4/1K6/8/8/8 w - c6 0 1", "8/8/8/3pP3/3K4/6k1/8/8 w - d6 0 1"}) {
    Position pos;
    pos.setFen(fen);
    int success = 1;
    const int stored = tb_probe_wdl_table(pos, &success);
    const int v = probe_wdl(pos, history, &success);
    EXPECT_EQ(success, 2) << fen;
    EXPECT_EQ(v, wdl_by_moves(pos)) << fen;
    EXPECT_NE(v, stored) << fen;
  }
}

TEST_F(TbProbeTest, DecisionsBeforeAnyTable) {
  // Bare kings need no table.
  Position pos;
  pos.setFen("K7/8/8/8/8/8/8/7k w - - 0 1");
  int success = 0;
  EXPECT_EQ(probe_wdl(pos, history, &success), 0);
  EXPECT_EQ(success, 1);
  // Black takes the rook and wins: decided by the capture.
  pos.setFen("Rr6/8/8/P7/8/k7/8/K7 b - - 0 1");
  EXPECT_EQ(probe_wdl(pos, history, &success), 2);
  EXPECT_EQ(success, 2);
  EXPECT_EQ(probe_dtz(pos, history, &success), 1);
  // A pawn step keeps black's win: it zeroes the counter at once, whatever the table holds.
  pos.setFen("k7/8/8/K7/8/1p6/8/N7 b - - 0 1");
  EXPECT_EQ(probe_dtz(pos, history, &success), 1);
  EXPECT_EQ(success, 1);
  // A material without table (two queens against a rook) gives no information.
  pos.setFen("K7/8/8/QQ6/8/8/8/6rk w - - 0 1");
  EXPECT_EQ(probe_wdl(pos, history, &success), 0);
  EXPECT_EQ(success, 0);
  EXPECT_EQ(probe_dtz(pos, history, &success), 0);
  EXPECT_EQ(success, 0);
}

// Root filters work on a searcher's root moves; the evaluator and table stay unused.
class TbRootTest : public TbProbeTest {
 protected:
  void setRoot(const std::string& fen) {
    pos.setFen(fen);
    searcher.rootMoves.clear();
    for (const Move m : test::all_legal_moves(pos, searcher)) searcher.rootMoves.push_back(RootMove{0, -32000, 0, m, 0});
  }
  const RootMove* find(const std::string& text) {
    for (const RootMove& rm : searcher.rootMoves)
      if (move_to_text(pos, rm.move, true) == text) return &rm;
    return nullptr;
  }
  Position pos;
  Searcher searcher{&pos, nullptr, nullptr};
};

TEST_F(TbRootTest, MateScoresOneAndLossesMirrorWins) {
  setRoot("k7/8/1K6/8/8/8/8/6Q1 w - - 0 1");
  int tbScore = 0;
  ASSERT_TRUE(root_probe(64, pos, searcher, tbScore));
  EXPECT_EQ(tbScore, 31807);
  const RootMove* mate = find("g1g8");
  ASSERT_NE(mate, nullptr);
  EXPECT_EQ(mate->score, 1);
  EXPECT_EQ(mate->tbScore, 31806);
  EXPECT_TRUE(std::is_sorted(searcher.rootMoves.begin(), searcher.rootMoves.end(),
                             [](const RootMove& a, const RootMove& b) { return a.score > b.score; }));

  // The lost side: every move is a tablebase loss, mirrored from the win, never a mate.
  setRoot("8/8/8/3k4/8/8/1Q6/K7 b - - 0 1");
  const std::size_t legal = searcher.rootMoves.size();
  ASSERT_TRUE(root_probe(1, pos, searcher, tbScore));
  EXPECT_EQ(tbScore, -31807);
  EXPECT_EQ(searcher.rootMoves.size(), legal);  // far from the 50-move rule every move stays
  for (const RootMove& rm : searcher.rootMoves) {
    EXPECT_LT(rm.score, 0);
    EXPECT_EQ(rm.tbScore, -31807 - rm.score);
    EXPECT_GT(rm.tbScore, -31807);
  }
}

TEST_F(TbRootTest, WinningRootKeepsTheWinsWithinTheBudget) {
  // 40 plies without zeroing: wins that zero within 59 more plies stay, and with two PV
  // lines the two highest scores always stay.
  const std::string fen = "8/8/8/3k4/8/8/8/KQ6 w - - 40 60";
  setRoot(fen);
  int tbScore = 0;
  ASSERT_TRUE(root_probe(256, pos, searcher, tbScore));
  const std::vector<RootMove> all = searcher.rootMoves;
  ASSERT_GT(all.size(), 4u);
  setRoot(fen);
  ASSERT_TRUE(root_probe(2, pos, searcher, tbScore));
  EXPECT_EQ(tbScore, 31807);
  std::vector<Move> expected = {all[0].move, all[1].move};
  for (std::size_t i = 2; i < all.size(); ++i)
    if (all[i].score >= 1 && all[i].score <= 59) expected.push_back(all[i].move);
  std::vector<Move> kept;
  for (const RootMove& rm : searcher.rootMoves) kept.push_back(rm.move);
  EXPECT_EQ(kept, expected);
  EXPECT_LT(kept.size(), all.size());
}

TEST_F(TbRootTest, WdlRootKeepsTheBestMoves) {
  // KRvKR: black, in check, takes the undefended rook and keeps only the winning moves.
  setRoot("8/8/8/8/8/2k5/8/K1R4r b - - 0 1");
  int tbScore = 0;
  ASSERT_TRUE(root_probe_wdl(1, pos, searcher, tbScore));
  int success = 0;
  const int rootValue = probe_wdl(pos, searcher, &success);
  EXPECT_EQ(tbScore, WDL_SCORE[rootValue + 2]);
  ASSERT_FALSE(searcher.rootMoves.empty());
  for (const RootMove& rm : searcher.rootMoves) {
    EXPECT_EQ(rm.score, rootValue);
    EXPECT_EQ(rm.tbScore, WDL_SCORE[rm.score + 2]);
  }
}

TEST_F(TbRootTest, PrintShowsTheFourProbeLines) {
  pos.setFen("8/8/8/3k4/8/8/1Q6/K7 b - - 0 1");
  const std::string report = tb_probe_report(pos, searcher);
  EXPECT_TRUE(std::regex_match(report, std::regex("probe_wdl=-2, success=1\n"
                                                  "probe_dtz=-[0-9]+, success=1\n"
                                                  "root_probe=1, TBScore=-31807\n"
                                                  "root_probe_wdl=1, TBScore=-31807\n")))
      << report;
}

}  // namespace
}  // namespace zelto
