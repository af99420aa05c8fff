// The UCI front end as a host sees it: the built engine behind two pipes.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "uci/uci_loop.h"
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

// Lines as the loop reads them: without their '\n', whatever bytes they hold and however long,
// a last one without '\n' included, and then the end.
TEST(UciReadLine, LinesAsTheyCame) {
  const std::string longLine(10000, 'x');
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"isready\n", {"isready"}},
      {"isready\nuci", {"isready", "uci"}},
      {"\n\n", {"", ""}},
      {std::string("a\0b\r\n", 5), {std::string("a\0b\r", 4)}},
      {longLine + "\n" + longLine + "y", {longLine, longLine + "y"}},
  };
  for (const Case& c : cases) {
    std::FILE* in = std::tmpfile();
    ASSERT_NE(in, nullptr);
    std::fwrite(c.input.data(), 1, c.input.size(), in);
    std::rewind(in);
    std::vector<std::string> lines;
    std::string line;
    while (read_line(in, line) == LineRead::LINE) lines.push_back(line);
    EXPECT_EQ(read_line(in, line), LineRead::END) << "the end stays";
    std::fclose(in);
    EXPECT_EQ(lines, c.lines) << c.input.substr(0, 20);
  }
}

// With the address space capped a little above what the engine uses, a line longer than it can
// hold is answered and passed over, and lines it can hold once are carried out, a junk word as
// long as the line among them: the engine keeps one copy of a line. The line grows by doubling,
// so holding one of just under 2^k bytes takes 1.5 * 2^k at the last step; a second copy takes
// 2^k more. (Not in sanitized builds, whose shadow memory passes any cap.)
TEST_F(UciLoopTest, ALineTooLongToHoldIsAnsweredAndTheEngineGoesOn) {
  constexpr std::size_t MB = std::size_t{1} << 20;
  const std::string noRoom = "info string no room for a line this long: it is ignored";
  const std::string junk(12 * MB, 'x');
  struct Case {
    const char* what;
    std::string line;
    std::size_t headroom;
    std::string answer;
  };
  const Case cases[] = {
      {"too long to hold", std::string(200 * MB, 'x'), 112 * MB, noRoom},
      {"blanks behind a command, held once", "isready" + std::string(63 * MB - 7, ' '), 112 * MB, "readyok"},
      {"a word held once", junk, 32 * MB, "Unknown command: " + junk},
  };
  for (const Case& c : cases) {
    if (!cap_address_space_above_use(engine_->pid(), c.headroom)) GTEST_SKIP() << "no address-space cap here";
    send(c.line);
    const auto answer = engine_->readLine(30s);
    ASSERT_TRUE(answer) << c.what << ": no answer";
    EXPECT_TRUE(*answer == c.answer) << c.what << ": " << answer->size() << " bytes, " << answer->substr(0, 60);
    EXPECT_EQ(exchange("isready", 1), std::vector<std::string>{"readyok"}) << c.what;
  }
  send("position startpos moves e2e4");
  send("go depth 3");
  const auto lines = until(BESTMOVE);
  ASSERT_FALSE(lines.empty()) << "a search after the long lines";
  EXPECT_EQ(count_matching(lines, R"(info depth 3 .*)"), 1u);
}

// A line the engine can hold, with a word in it that it cannot hold beside the line: the command
// changes nothing and is answered as a line too long to hold. A line of just under 512 MB grows
// in blocks of powers of two and takes 256 + 512 MB of address space at its last step; its word,
// read in one piece, takes 511 MB more beside the 512 MB of the line. 832 MB above the engine's
// use holds the line and not the word, with room to spare either way for what the allocator
// keeps of freed blocks. The line goes out in pieces, so that this process never holds it.
// (Not in sanitized builds, whose shadow memory passes any cap.)
TEST_F(UciLoopTest, AWordTooLongToHoldLeavesTheCommandUndone) {
  constexpr std::size_t MB = std::size_t{1} << 20;
  const std::string noRoom = "info string no room for a line this long: it is ignored";
  send("setoption name SyzygyPath value " + shared_dir() + "/syzygy");
  ASSERT_TRUE(engine_->waitFor("Found 40 tablebases, TBLargest: 5."));
  send("position startpos moves d2d4");
  const auto uci = exchange("uci", 11);
  ASSERT_EQ(uci.back(), "uciok");
  struct Case {
    const char* command;
    char filler;  // 511 MB of it behind the command
    std::string answer;
  };
  const Case cases[] = {
      {"isready", ' ', "readyok"},  // the line alone is held
      {"setoption name SyzygyPath value ", 'x', noRoom},
      {"setoption name ", 'x', noRoom},
      {"go searchmoves ", 'x', noRoom},
      {"position startpos moves e2e4 ", 'x', noRoom},
  };
  for (const Case& c : cases) {
    if (!cap_address_space_above_use(engine_->pid(), 832 * MB)) GTEST_SKIP() << "no address-space cap here";
    engine_->sendRaw(c.command);
    const std::string piece(MB, c.filler);
    for (int i = 0; i < 511; ++i) engine_->sendRaw(piece);
    send("");
    const auto answer = engine_->readLine(60s);
    ASSERT_TRUE(answer) << c.command << ": no answer";
    EXPECT_TRUE(*answer == c.answer) << c.command << ": " << answer->size() << " bytes, " << answer->substr(0, 60);
    EXPECT_EQ(exchange("isready", 1), std::vector<std::string>{"readyok"}) << c.command;
  }
  EXPECT_EQ(exchange("uci", uci.size()), uci) << "the options as they were";
  EXPECT_EQ(exchange("print", 14).back(), "current= Pd2-d4") << "the position as it was";
  // Every move is searched, not only those of a "searchmoves" that could not be read, and the
  // one "bestmove" is this search's.
  send("go depth 3");
  const auto lines = until(BESTMOVE);
  ASSERT_FALSE(lines.empty()) << "a search after the long words";
  EXPECT_EQ(count_matching(lines, R"(info depth 3 .*)"), 1u);
  EXPECT_EQ(count_matching(lines, R"(info depth 1 .*)"), 1u) << "one search";
  EXPECT_TRUE(engine_->silentFor(300ms)) << "no second bestmove";
  // The tables are still there. KQvK: lost for black in 14 plies by the independent prober's values.
  send("position fen Q7/8/8/k7/8/8/8/K7 b - - 0 1");
  const auto board = exchange("print", 18);
  ASSERT_EQ(board.size(), 18u);
  EXPECT_EQ(board[14], "probe_wdl=-2, success=1");
  EXPECT_EQ(board[15], "probe_dtz=-14, success=1");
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

// The search thread on a loaded machine, in zelto17_seamed, whose thread starts the system
// refuses (or that find no memory) as its environment says. A start that fails once is made
// again and the engine runs; a start that keeps failing is told on the output and ends the
// engine with status 1, not with an abort.
class UciStartUpTest : public ::testing::Test {
 protected:
  // The engine started with `value` in the seam variable `name`.
  static std::unique_ptr<ProcessHarness> start(const char* name, const char* value) {
    setenv(name, value, 1);
    auto engine = std::make_unique<ProcessHarness>(ZELTO17_SEAMED_PATH);
    unsetenv(name);
    return engine;
  }
};

TEST_F(UciStartUpTest, ASearchThreadRefusedOnceStillSearches) {
  for (const char* seam : {"ZELTO17_SEAM_REFUSE_THREAD_STARTS", "ZELTO17_SEAM_THROW_THREAD_STARTS"}) {
    const auto engine = start(seam, "1");
    ASSERT_TRUE(engine->waitFor(IDENT)) << seam;
    engine->send("go depth 3");
    const auto lines = engine->readUntil(BESTMOVE, 30s);
    ASSERT_FALSE(lines.empty()) << seam << ": no bestmove";
    EXPECT_EQ(count_matching(lines, R"(info depth 3 .*)"), 1u) << seam;
    engine->send("quit");
    EXPECT_EQ(engine->waitExit(30s), 0) << seam;
  }
}

TEST_F(UciStartUpTest, ASearchThreadThatCannotStartEndsTheEngineWithAStatus) {
  for (const char* seam : {"ZELTO17_SEAM_REFUSE_THREAD_STARTS", "ZELTO17_SEAM_THROW_THREAD_STARTS"}) {
    const auto engine = start(seam, "1000");
    ASSERT_TRUE(engine->waitFor(IDENT)) << seam;
    EXPECT_EQ(engine->readLine(30s), "info string the search thread could not be started: the engine ends") << seam;
    EXPECT_EQ(engine->waitExit(30s), 1) << seam << ": an exit of its own, not an abort";
  }
}

TEST(UciCommandLine, AnyArgumentPrintsUsage) {
  ProcessHarness engine(ZELTO17_PATH, {"--help"});
  EXPECT_TRUE(engine.waitFor(IDENT));
  EXPECT_EQ(engine.readLine(), "Usage: Zelto 17");
  EXPECT_EQ(engine.waitExit(), 0);
}

}  // namespace
}  // namespace zelto::test
