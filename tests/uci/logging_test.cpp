// The logging build: the "Logging" option and its trace file, against the release build.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "uci_engine.h"

namespace zelto::test {
namespace {

namespace fs = std::filesystem;

// A fresh working directory per test: the log lands in the engine's working directory.
class LoggingTest : public UciEngineTest {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zelto-log-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    UciEngineTest::TearDown();
    fs::remove_all(dir_);
  }
  // The log's lines without their time stamps; every stamp must have the fixed format.
  std::vector<std::string> log_text(pid_t pid) {
    std::ifstream in(dir_ / ("vospel" + std::to_string(pid) + ".log"));
    std::vector<std::string> lines;
    const std::regex stamped(R"( {0,9}\d{1,10}\.[ \d]{2}\d: (.*))");
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      EXPECT_TRUE(std::regex_match(line, m, stamped)) << line;
      lines.push_back(m[1]);
    }
    return lines;
  }
  // Waits until the worker has finished its search, trace included ("bestmove" is
  // printed before the search writes its last log line; "stop" waits for the worker).
  void settle() {
    send("stop");
    send("isready");
    sync();
  }
  fs::path dir_;
};

TEST_F(LoggingTest, UciListsTheOptionBetweenMultiPVAndSyzygyPath) {
  start({}, dir_, ZELTO17_LOG_PATH);
  const auto reply = exchange("uci", 12);
  ASSERT_EQ(reply.size(), 12u);
  EXPECT_EQ(reply[11], "uciok");
  EXPECT_EQ(reply[6], "option name MultiPV type spin default 1 min 1 max 16");
  EXPECT_EQ(reply[7], "option name Logging type check default 0");
  EXPECT_EQ(reply[8], "option name SyzygyPath type string default ");
  send("setoption name logging value 1");
  EXPECT_EQ(exchange("uci", 12)[7], "option name Logging type check default 1");
}

TEST_F(LoggingTest, TracesInputAndSearchEvents) {
  start({}, dir_, ZELTO17_LOG_PATH);
  const pid_t pid = engine_->pid();
  send("setoption name Logging value true");
  send("setoption name Logging value true");  // the same state again: one file, no second open
  send("position startpos moves e2e4");
  send("go depth 3");
  ASSERT_FALSE(until(BESTMOVE).empty());
  settle();
  send("xx");
  send("stop");
  ASSERT_FALSE(until(BESTMOVE).empty());
  engine_->closeInput();  // end of input is logged as "quit"
  ASSERT_EQ(engine_->waitExit(30s), 0);
  engine_.reset();

  const auto log = log_text(pid);
  auto at = [&](const std::string& pattern, std::size_t from = 0) {
    const std::regex re(pattern);
    for (std::size_t i = from; i < log.size(); ++i)
      if (std::regex_match(log[i], re)) return i;
    return log.size();
  };
  ASSERT_GE(log.size(), 8u);
  EXPECT_EQ(log[0], "setoption name Logging value true");
  EXPECT_EQ(log[1], "position startpos moves e2e4");
  EXPECT_EQ(log[2], "go depth 3");
  EXPECT_EQ(log[3], "timeWhite=0, timeBlack=0, var=0");
  const std::size_t first = at(R"(\trootSearch: first move [a-h][1-8][a-h][1-8]=-?\d+ \(-?\d+, -?\d+\))");
  const std::size_t info = at(R"(info depth 3 score (cp|mate) -?\d+ nodes \d+ nps \d+ tbhits 0 time \d+ multipv 1 )"
                              R"(ponder=0 bStopOnPonderhit=0, pv  ([a-h][1-8][a-h][1-8][nbrq]? ?)+)");
  const std::size_t best = at(R"(bestmove [a-h][1-8][a-h][1-8] ponder \S+)", info);
  const std::size_t xx = at("xx", best);
  const std::size_t quit = at("quit", xx);
  const std::size_t ended = at("uciSearch ended, pid=" + std::to_string(pid), quit);
  EXPECT_LT(first, info);
  EXPECT_LT(info, best);
  EXPECT_LT(best, xx);
  EXPECT_LT(at("timeWhite=0, timeBlack=0, var=0", xx), at("stop", xx));
  EXPECT_LT(xx, quit);
  EXPECT_LT(quit, ended);
  EXPECT_EQ(ended, log.size() - 1);
}

TEST_F(LoggingTest, ReleaseBuildWritesNoFile) {
  start({}, dir_, ZELTO17_PATH);
  send("setoption name Logging value true");
  EXPECT_EQ(engine_->readLine(), "no such option Logging");
  send("go depth 2");
  ASSERT_FALSE(until(BESTMOVE).empty());
  engine_->closeInput();
  ASSERT_EQ(engine_->waitExit(30s), 0);
  engine_.reset();
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(LoggingTest, NothingIsWrittenWhileOff) {
  start({}, dir_, ZELTO17_LOG_PATH);
  send("go depth 2");
  ASSERT_FALSE(until(BESTMOVE).empty());
  settle();
  send("setoption name Logging value true");
  send("setoption name Logging value false");
  send("go depth 2");
  ASSERT_FALSE(until(BESTMOVE).empty());
  engine_->closeInput();
  ASSERT_EQ(engine_->waitExit(30s), 0);
  const pid_t pid = engine_->pid();
  engine_.reset();
  EXPECT_EQ(log_text(pid), std::vector<std::string>{"setoption name Logging value false"});
}

// Switching the log off and on while search threads write to it (run under TSan too).
TEST_F(LoggingTest, SwitchingDuringASearchIsClean) {
  start({}, dir_, ZELTO17_LOG_PATH);
  send("setoption name Threads value 2");
  send("setoption name MultiPV value 3");
  send("go infinite");
  for (int i = 0; i < 40; ++i) send(std::string("setoption name Logging value ") + (i % 2 ? "false" : "true"));
  send("stop");
  ASSERT_FALSE(until(BESTMOVE).empty());
  engine_->closeInput();
  EXPECT_EQ(engine_->waitExit(30s), 0);
  engine_.reset();
}

}  // namespace
}  // namespace zelto::test
