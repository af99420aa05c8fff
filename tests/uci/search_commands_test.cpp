// "position", "go" and "ucinewgame" as a GUI sends them.
#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "chess/position.h"
#include "uci_engine.h"

namespace zelto::test {
namespace {

using SearchCommandsTest = UciEngineTest;


// Words shorter than a move are skipped; the first word that is no legal move ends the list.
TEST_F(SearchCommandsTest, PositionPlaysLegalMovesAndStopsAtTheFirstIllegalOne) {
  struct Case {
    std::string command;
    std::vector<std::string> diagnostics;
    std::string current;
  };
  const Case cases[] = {
      {"position startpos moves e2e4 e7e5", {}, "current= Pe2-e4 pe7-e5"},
      {"position startpos", {}, "current="},
      {"position startpos moves e2e4 xx e7e5", {}, "current= Pe2-e4 pe7-e5"},
      {"position startpos moves x e2e4 e7e ab e7e5 g1f", {}, "current= Pe2-e4 pe7-e5"},
      {"position startpos moves e2e4 xx e7e4 e7e5", {"info string illegal move e7e4: the moves from here on are ignored"},
       "current= Pe2-e4"},
      {"position startpos moves e2e5 e7e5", {"info string illegal move e2e5: the moves from here on are ignored"},
       "current="},
      {"position startpos moves e2e4 0000", {"info string illegal move 0000: the moves from here on are ignored"},
       "current= Pe2-e4"},
      {"position fen 4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1 moves e5d6 e8d7", {}, "current= Pe5xd6ep ke8-d7"},
      {"position fen 4k3/1P6/8/8/8/8/8/4K3 w - - 0 1 moves b7b8n", {}, "current= Pb7-b8n"},
      {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", {}, "current="},
  };
  for (const Case& c : cases) {
    auto out = exchange(c.command, c.diagnostics.size());
    EXPECT_EQ(out, c.diagnostics) << c.command;
    const auto board = exchange("print", 14);
    ASSERT_EQ(board.size(), 14u) << c.command;
    EXPECT_EQ(board[13], c.current) << c.command;
  }
}

// What follows "moves" costs the engine little beyond the line itself: in an address space
// of 256 MB, which a record per word would overrun, long lines leave it answering.
TEST_F(SearchCommandsTest, LongMoveListsLeaveTheEngineAnswering) {
  cap_address_space(engine_->pid(), std::uint64_t{256} << 20);
  struct Case {
    std::string word;  // repeated after "moves"
    std::size_t repeats;
    std::vector<std::string> diagnostics;
    std::size_t played;
  };
  const Case cases[] = {
      {" x", 2'000'000, {}, 0},
      {" ab", 1'000'000, {}, 0},
      // The moves of a game never end: they are played up to the longest game there can be.
      {" g1f3 g8f6 f3g1 f6g8", 250'000,
       {"info string no room for more moves at g1f3: the moves from here on are ignored"}, MAX_GAME_PLIES},
  };
  for (const Case& c : cases) {
    std::string line = "position startpos moves";
    line.reserve(line.size() + c.word.size() * c.repeats);
    for (std::size_t i = 0; i < c.repeats; ++i) line += c.word;
    auto out = exchange(line, c.diagnostics.size());
    EXPECT_EQ(out, c.diagnostics) << c.word;
    out = exchange("isready", 1);
    ASSERT_EQ(out, std::vector<std::string>{"readyok"}) << c.word;
    const auto board = exchange("print", 14);
    ASSERT_EQ(board.size(), 14u) << c.word;
    std::istringstream current(board[13]);
    std::string word;
    std::size_t played = 0;
    current >> word;
    EXPECT_EQ(word, "current=");
    while (current >> word) ++played;
    EXPECT_EQ(played, c.played) << c.word;
    send("go depth 2");
    const auto lines = until(BESTMOVE);
    ASSERT_FALSE(lines.empty()) << c.word;
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex(R"(bestmove [a-h][1-8][a-h][1-8]( ponder \S+)?)")))
        << lines.back();
  }
}

TEST_F(SearchCommandsTest, InvalidFenIsReportedAndKeepsThePosition) {
  send("position startpos moves e2e4");
  const auto out = exchange("position fen 4k3/8/8/8/8/8/8/8 w - - 0 1", 1);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].rfind("info string invalid FEN", 0), 0u) << out[0];
  const auto board = exchange("print", 14);
  ASSERT_EQ(board.size(), 14u);
  EXPECT_EQ(board[13], "current= Pe2-e4");
}

TEST_F(SearchCommandsTest, EvalOfKnownPositions) {
  struct Case {
    std::string fen;
    std::string eval;
  };
  const Case cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "Eval: 1 (4, 4)"},
      {"8/8/4k3/8/8/3K4/8/8 w - - 0 1", "Eval: 0 (20, 20)"},          // bare kings
      {"k7/8/8/8/8/8/8/1Q2K3 w - - 0 1", "Eval: 1032 (20, 20)"},      // KQK
      {"8/8/8/8/3k4/8/8/R3K3 b - - 0 1", "Eval: 497 (20, 20)"},       // KRK
      {"8/P7/8/8/8/8/6k1/K7 w - - 0 1", "Eval: 1016 (20, 20)"},       // KPK won
      {"k7/6K1/8/8/8/8/p7/8 b - - 0 1", "Eval: -1016 (20, 20)"},      // the same for black
      {"8/k7/8/8/8/8/P7/K7 w - - 0 1", "Eval: 0 (20, 20)"},           // KPK drawn
      {"k7/P7/1K6/8/8/8/8/8 b - - 0 1", "Eval: 0 (20, 20)"},          // stalemate
  };
  for (const Case& c : cases) {
    send("position fen " + c.fen);
    EXPECT_EQ(exchange("eval", 1), std::vector<std::string>{c.eval}) << c.fen;
  }
}

TEST_F(SearchCommandsTest, GoHonoursDepthAndSearchmoves) {
  send("position startpos");
  auto lines = exchange("go depth 3 searchmoves a2a3 h2h3", 0);
  lines = until(BESTMOVE);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back() == "bestmove a2a3" || lines.back().rfind("bestmove a2a3 ", 0) == 0 ||
              lines.back() == "bestmove h2h3" || lines.back().rfind("bestmove h2h3 ", 0) == 0)
      << lines.back();
  EXPECT_EQ(count_matching(lines, R"(info depth 3 .*)"), 1u);
  EXPECT_EQ(count_matching(lines, R"(info depth [4-9].*)"), 0u);

  // With "searchmoves" first, "depth 1" is read as two more (meaningless) move texts.
  send("go searchmoves e2e4 depth 1 movetime 50");
  lines = until(BESTMOVE);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().rfind("bestmove e2e4", 0) == 0) << lines.back();
}

// Without a mate in sight, "go mate N" ends with the first iteration d where N <= 2d - 1.
TEST_F(SearchCommandsTest, GoMateEndsWithTheIterationsItNeeds) {
  struct Case {
    std::string position;
    int mate;
    int lastDepth;
  };
  const std::string middlegame = "position fen r2q1rk1/pp1nbppp/2p1pn2/3p4/2PP1B2/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 9";
  const Case cases[] = {
      {"position startpos", 1, 1},
      {"position startpos", 3, 2},
      {middlegame, 2, 2},
      {middlegame, 5, 3},
  };
  for (const Case& c : cases) {
    send(c.position);
    send("go mate " + std::to_string(c.mate));
    const auto lines = until(BESTMOVE, 20s);
    ASSERT_FALSE(lines.empty()) << c.position << ": go mate " << c.mate << " did not answer";
    int last = 0;
    const std::regex depth(R"(info depth (\d+) .*)");
    for (const std::string& line : lines) {
      std::smatch m;
      if (std::regex_match(line, m, depth)) last = std::max(last, std::stoi(m[1]));
    }
    EXPECT_EQ(last, c.lastDepth) << c.position << ": go mate " << c.mate;
  }
}

TEST_F(SearchCommandsTest, NoLegalMoveAnswersBestmove0000) {
  const char* const positions[] = {
      "position fen k7/8/1QK5/8/8/8/8/8 b - - 0 1",          // stalemate
      "position fen k7/1Q6/1K6/8/8/8/8/8 b - - 0 1",         // checkmate
      "position fen k7/8/8/8/8/8/8/R3K3 w - - 0 1",          // white can take the king
      "position startpos",                                   // searchmoves of which none is legal
  };
  for (const char* p : positions) {
    send(p);
    send(std::string(p) == "position startpos" ? "go depth 2 searchmoves e2e5 a1a2" : "go depth 2");
    const auto lines = until(BESTMOVE);
    ASSERT_EQ(lines, std::vector<std::string>{"bestmove 0000"}) << p;
  }
}

// The root search names the move it is on only once it has run for three seconds: a short
// search stays brief. Load only makes such lines later, so every line read before three seconds
// have passed since "go" was sent must be free of them.
TEST_F(SearchCommandsTest, CurrmoveLinesWaitThreeSecondsFromGo) {
  using Clock = std::chrono::steady_clock;
  const std::string currmove = ".* currmove .*";
  send("position startpos");
  const auto deadline = Clock::now() + 3s;
  send("go infinite");
  std::vector<std::string> early;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= 0ms) break;
    const auto line = engine_->readLine(left);
    if (!line || Clock::now() >= deadline) break;  // a line read this late proves nothing
    early.push_back(*line);
  }
  EXPECT_EQ(count_matching(early, currmove), 0u) << "a currmove line within three seconds of go";
  // Later they do come: the search ran and the lines above were free of them for a reason.
  EXPECT_TRUE(engine_->waitFor(currmove)) << "no currmove line after three seconds";
  send("stop");
  EXPECT_FALSE(until(BESTMOVE).empty());
}

TEST_F(SearchCommandsTest, UciNewGameEmptiesTheTable) {
  send("go depth 6");
  until(BESTMOVE);
  send("ucinewgame");
  send("go depth 1");
  const auto lines = until(BESTMOVE);
  ASSERT_GE(lines.size(), 2u);
  // A depth-1 search of the start position fills only a handful of entries.
  EXPECT_TRUE(std::regex_match(lines[lines.size() - 2], std::regex(R"(info nodes \d+ nps \d+ tbhits 0 hashfull [0-9] time \d+)")))
      << lines[lines.size() - 2];
}

}  // namespace
}  // namespace zelto::test
