// The UCI front end as a host sees it: the built engine behind two pipes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process_harness.h"

namespace zelto {
namespace {

using namespace std::chrono_literals;
using test::ProcessHarness;

const char* const IDENT = R"(Zelto 17 \(built [A-Z][a-z]{2} [ 0-9]\d \d{4}, \d\d:\d\d:\d\d\) by Tavrin with Moselund's syzygy probing code)";

class UciLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = std::make_unique<ProcessHarness>(ZELTO17_PATH);
    ASSERT_TRUE(engine_->waitFor(IDENT)) << "no identification line";
  }
  void TearDown() override {
    if (!engine_) return;
    engine_->closeInput();
    EXPECT_EQ(engine_->waitExit(), 0);
  }
  // Sends one line and returns the next `count` output lines.
  std::vector<std::string> exchange(const std::string& line, std::size_t count) {
    engine_->send(line);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) {
      auto l = engine_->readLine(5s);
      if (!l) break;
      out.push_back(*l);
    }
    return out;
  }
  std::unique_ptr<ProcessHarness> engine_;
};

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

TEST_F(UciLoopTest, EvalPrintsScoreAndThreats) {
  // The start position: every term cancels but the side-to-move term.
  EXPECT_EQ(exchange("eval", 1), std::vector<std::string>{"Eval: 1 (4, 4)"});
  EXPECT_EQ(exchange("eval extra words", 1), std::vector<std::string>{"Eval: 1 (4, 4)"});
  EXPECT_TRUE(engine_->silentFor(200ms));
}

TEST_F(UciLoopTest, QuitEndsWithCodeZeroWhateverFollows) {
  engine_->send("quit now");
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
}  // namespace zelto
