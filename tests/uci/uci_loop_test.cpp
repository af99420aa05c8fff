// The UCI front end as a host sees it: the built engine behind two pipes.
#include <string>
#include <vector>

#include "uci_engine.h"

namespace zelto::test {
namespace {

using UciLoopTest = UciEngineTest;

TEST_F(UciLoopTest, RepliesToSimpleCommands) {
  struct Case {
    std::string input;
    std::vector<std::string> output;
  };
  const Case cases[] = {
      {"isready", {"readyok"}},
      {"", {"Unknown command: "}},
      {"   ", {"Unknown command: "}},
      {"hello world", {"Unknown command: hello"}},
      {"QUIT", {"Unknown command: QUIT"}},
      {" xx", {"Unknown command: xx"}},
      {"yy ", {"Unknown command: yy"}},
      {"flip now please", {"command not implemented yet: flip now please"}},
      {"isready extra words", {"readyok"}},
      {"stop", {}},  // no search: nothing to say
      {"ponderhit", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(exchange(c.input, c.output.size()), c.output) << "input: " << c.input;
  EXPECT_TRUE(engine_->silentFor(200ms));
}

TEST_F(UciLoopTest, PrintShowsTheBoardByFiles) {
  const std::vector<std::string> expected = {
      "",
      "   1 2 3 4 5 6 7 8",
      "A  R P         p r",
      "B  N P         p n",
      "C  B P         p b",
      "D  Q P         p q",
      "E  K P         p k",
      "F  B P         p b",
      "G  N P         p n",
      "H  R P         p r",
      "   1 2 3 4 5 6 7 8",
      "WHITE",
      "tomove=white",
      "current=",
  };
  EXPECT_EQ(exchange("print", expected.size()), expected);
  EXPECT_TRUE(engine_->silentFor(200ms));
}

TEST_F(UciLoopTest, PrintListsTheMovesPlayedWithChecks) {
  send("position startpos moves e2e4 f7f6 d2d4 g7g5 d1h5");
  const auto lines = exchange("print", 14);
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[11], "BLACK");
  EXPECT_EQ(lines[13], "current= Pe2-e4 pf7-f6 Pd2-d4 pg7-g5 Qd1-h5+");
}

TEST_F(UciLoopTest, PrintAddsTheProbeLinesWithinTheTables) {
  send("setoption name SyzygyPath value " + shared_dir() + "/syzygy");
  ASSERT_TRUE(engine_->waitFor("Found 40 tablebases, TBLargest: 5."));
  // Lost for black in 14 plies by the independent prober's values.
  send("position fen Q7/8/8/k7/8/8/8/K7 b - - 0 1");
  const auto lines = exchange("print", 18);
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[14], "probe_wdl=-2, success=1");
  EXPECT_EQ(lines[15], "probe_dtz=-14, success=1");
  EXPECT_EQ(lines[16], "root_probe=1, TBScore=-31807");  // a loss mirrors a win, never a mate score
  EXPECT_EQ(lines[17], "root_probe_wdl=1, TBScore=-31807");
  // Castling rights or more men than the tables hold: no probe lines.
  send("position startpos");
  EXPECT_EQ(exchange("print", 14).back(), "current=");
  EXPECT_TRUE(engine_->silentFor(200ms));
}

TEST_F(UciLoopTest, QuitEndsWithCodeZeroWhateverFollows) {
  send("quit now");
  EXPECT_EQ(engine_->waitExit(), 0);
  engine_.reset();
}

TEST_F(UciLoopTest, EndOfInputEndsWithCodeZero) {
  engine_->sendRaw("isready");  // a last line without its newline is still handled
  engine_->closeInput();
  EXPECT_EQ(engine_->readLine(), "readyok");
  EXPECT_EQ(engine_->waitExit(), 0);
  engine_.reset();
}

TEST(UciCommandLine, AnyArgumentPrintsUsage) {
  ProcessHarness engine(ZELTO17_PATH, {"--help"});
  EXPECT_TRUE(engine.waitFor(IDENT));
  EXPECT_EQ(engine.readLine(), "Usage: Zelto 17");
  EXPECT_EQ(engine.waitExit(), 0);
}

}  // namespace
}  // namespace zelto::test
