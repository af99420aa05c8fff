// Whole searches from the root, driven as the engine's driver drives them: the published direct
// mates found at their length with a published key, node counts that repeat, and (in the 64-bit
// trees) every best move and every move of every principal line legal by Zelto 17's own move
// generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "nativeengine/ply_stack.h"
#include "process_harness.h"
#include "shared_problems.h"
#include "search_walk.h"

#if ZELTOMAX_LEGALITY_ORACLE
#include "chess/move_text.h"
#include "chess/position.h"
#include "chess_tables.h"
#endif

namespace zeltomax {
namespace {

using zeltomax_tool::MoveText;
using zeltomax_tool::SearchResult;

using Problem = zelto::test::DirectMate;

// Every principal line of every iteration of the search in progress.
std::vector<std::vector<EngineMove>> lines;
bool KeepLine(int, const SearchResult& result) {
  lines.push_back(result.line);
  return true;
}

#if ZELTOMAX_LEGALITY_ORACLE
// Plays the line on Zelto 17's board; the first move it does not find legal, or "" for none.
std::string FirstIllegal(const std::string& fen, const std::vector<EngineMove>& line) {
  zelto::test::init_chess_tables();
  zelto::Position position;
  if (!position.setFen(fen)) return "bad FEN";
  for (const EngineMove move : line) {
    position.updateCheckInfo();
    const zelto::Move m = zelto::parse_legal_move(position, MoveText(move));
    if (m == zelto::MOVE_NONE) return MoveText(move);
    position.doMove(m, position.givesCheck(m));
  }
  return "";
}
#endif

void ExpectLegalLines(const std::string& fen, EngineMove best) {
  EXPECT_NE(best, 0u) << fen;
#if ZELTOMAX_LEGALITY_ORACLE
  EXPECT_EQ(FirstIllegal(fen, {best}), "") << fen;
  for (const auto& line : lines) {
    EXPECT_FALSE(line.empty()) << fen;
    EXPECT_EQ(FirstIllegal(fen, line), "") << fen;
  }
#endif
}

TEST(SearchMates, FindsEveryPublishedDirectMateAtItsLengthWithAKey) {
  test::StartCore();
  const std::vector<Problem> problems = zelto::test::shared_direct_mates(3);
  ASSERT_EQ(problems.size(), 30u);
  for (const Problem& p : problems) {
    SCOPED_TRACE(p.fen);
    test::Root(p.fen);
    zeltomax_tool::ClearSearchTables();
    lines.clear();
    // Deeper until the mate in n shows; no iteration may see a shorter one. 13 bounds a search
    // that misses it.
    const std::int32_t mate = 32767 - p.moves;
    const SearchResult result = zeltomax_tool::SearchToDepth(13, [&](int depth, const SearchResult& found) {
      EXPECT_LE(found.score, mate) << "depth " << depth;
      lines.push_back(found.line);
      return found.score != mate;
    });
    EXPECT_EQ(result.score, mate);
    EXPECT_NE(std::find(p.keys.begin(), p.keys.end(), MoveText(result.bestMove)), p.keys.end())
        << "played " << MoveText(result.bestMove);
    ExpectLegalLines(p.fen, result.bestMove);
  }
}

// Middlegames and endgames of every kind: checks, captures, promotions, castling, en passant.
constexpr const char* SEARCH_POSITIONS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    "8/8/4k3/3p4/3K4/4P3/8/8 w - - 0 1",
    "8/P7/8/8/8/8/5kp1/K7 b - - 0 1",
};

TEST(SearchLines, BestMovesAndPrincipalLinesAreLegal) {
  test::StartCore();
  for (const char* fen : SEARCH_POSITIONS) {
    SCOPED_TRACE(fen);
    test::Root(fen);
    zeltomax_tool::ClearSearchTables();
    lines.clear();
    const SearchResult result = zeltomax_tool::SearchToDepth(7, KeepLine);
    EXPECT_FALSE(result.aborted);
    EXPECT_EQ(lines.size(), 7u);
    ExpectLegalLines(fen, result.bestMove);
  }
}

TEST(SearchLines, TheNodeCountOfASearchRepeats) {
  test::StartCore();
  const char* fen = SEARCH_POSITIONS[1];
  auto search = [](const char* position) {
    test::Root(position);
    zeltomax_tool::ClearSearchTables();
    return zeltomax_tool::SearchToDepth(7);
  };
  const SearchResult first = search(fen);
  search(SEARCH_POSITIONS[3]);  // another search in between leaves nothing behind
  const SearchResult second = search(fen);
  EXPECT_GT(first.nodes, 1000u);
  EXPECT_EQ(first.nodes, second.nodes);
  EXPECT_EQ(first.bestMove, second.bestMove);
  EXPECT_EQ(first.score, second.score);
  EXPECT_EQ(first.line, second.line);
}

TEST(SearchLines, ARootWithoutLegalMovesHasNoBestMove) {
  test::StartCore();
  for (const char* fen : {"R5k1/5ppp/8/8/8/8/5PPP/6K1 b - - 0 1", "k7/2Q5/1K6/8/8/8/8/8 b - - 0 1"}) {
    test::Root(fen);
    zeltomax_tool::ClearSearchTables();
    const SearchResult result = zeltomax_tool::SearchToDepth(4);
    EXPECT_EQ(result.bestMove, 0u) << fen;
    EXPECT_EQ(result.nodes, 0u) << fen;
  }
}

}  // namespace
}  // namespace zeltomax
