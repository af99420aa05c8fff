// The search inside the Syzygy tables: a won ending is played out to mate, every move
// keeping the win by the table.
#include <gtest/gtest.h>

#include "chess/move_list.h"
#include "chess/move_picker.h"
#include "chess/move_text.h"
#include "chess_tables.h"
#include "process_harness.h"
#include "search_fixture.h"
#include "syzygy/tbprobe.h"

namespace zelto {
namespace {

using test::SearchEngine;

class TablebaseSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::init_chess_tables();  // the table keys come from the Zobrist keys
    test::OutputCapture quiet;
    tb_init(test::shared_dir() + "/syzygy");
    ASSERT_GE(TBLargest, 4);
  }
  void TearDown() override {
    test::OutputCapture quiet;
    tb_init("");
  }
};

TEST_F(TablebaseSearchTest, WonEndingsAreConvertedToMate) {
  const char* const fens[] = {
      "8/8/8/4k3/8/8/8/4K2Q w - - 0 1",   // KQvK
      "8/8/3k4/8/8/8/8/R3K3 w - - 0 1",   // KRvK
      "8/2k5/8/8/8/8/1q6/6K1 b - - 0 1",  // KQvK, black winning
  };
  for (const char* fen : fens) {
    SearchEngine engine;
    ASSERT_TRUE(engine.setPosition(fen));
    const int winner = engine.position.sideToMove;
    std::vector<std::string> played;
    bool mated = false;
    for (int ply = 0; ply < 120 && !mated; ++ply) {
      engine.resetLimits();
      engine.limits.depth = 10;
      const auto lines = engine.go();
      ASSERT_FALSE(lines.empty());
      const std::string move = test::bestmove_of(lines.back());
      if (ply == 0) {
        // A win: a mate the search found, or the root move's tablebase score (31807 less its
        // distance to zeroing) shown below the mates.
        const std::string score = test::info_field(test::last_depth_line(lines), "score");
        if (score.rfind("mate +", 0) != 0) {
          ASSERT_EQ(score.substr(0, 3), "cp ") << fen;
          EXPECT_GT(std::stoi(score.substr(3)), 24700) << fen;
          EXPECT_LT(std::stoi(score.substr(3)), 24807) << fen;
        }
        EXPECT_NE(test::info_field(lines[lines.size() - 2], "tbhits"), "0") << fen;
      }
      ASSERT_NE(parse_legal_move(engine.position, move), MOVE_NONE) << fen << " " << move;
      played.push_back(move);
      ASSERT_TRUE(engine.setPosition(fen, played));
      if (engine.position.sideToMove != winner) {
        int success = 0;
        const int wdl = probe_wdl(engine.position, *engine.searcher, &success);
        ASSERT_TRUE(success);
        ASSERT_EQ(wdl, -2) << fen << " lost the win after " << played.size() << " plies";
      }
      Move moves[MAX_MOVES];
      mated = engine.position.inCheck() &&
              legal_moves(engine.position, *engine.searcher, DEFAULT_KILLERS, moves, moves + MAX_MOVES) == moves;
    }
    EXPECT_TRUE(mated) << fen << " not mated after " << played.size() << " plies";
  }
}

}  // namespace
}  // namespace zelto
