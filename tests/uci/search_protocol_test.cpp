// The host's contract around a search: one "bestmove" per "go", prompt answers while a
// search runs, and results held back while pondering or searching without end.
#include <time.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "uci_engine.h"

namespace zelto::test {
namespace {

using Clock = std::chrono::steady_clock;
using SearchProtocolTest = UciEngineTest;

// An answer that does not wait for the search: a few milliseconds in release; the
// sanitizer builds on a loaded machine need the slack.
constexpr long long PROMPT_MS = 3000;

long long ms_since(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Processor time that all threads of process `pid` together have used so far.
std::chrono::milliseconds cpu_time(pid_t pid) {
  clockid_t clock{};
  timespec t{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0) {
    ADD_FAILURE() << "no processor time for process " << pid;
    return {};
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(t.tv_sec) +
                                                                std::chrono::nanoseconds(t.tv_nsec));
}

// True when no "bestmove" line arrives for `duration` (info lines may).
bool no_bestmove_for(ProcessHarness& engine, std::chrono::milliseconds duration) {
  return engine.readUntil(BESTMOVE, duration).empty();
}

TEST(SearchProtocol, GoAsTheVeryFirstLineIsAnswered) {
  ProcessHarness engine(ZELTO17_PATH);
  engine.send("go depth 3");
  const auto lines = engine.readUntil(BESTMOVE, 30s);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(std::regex_match(lines.front(), std::regex(IDENT)));
  engine.closeInput();
  EXPECT_EQ(engine.waitExit(30s), 0);
  EXPECT_EQ(count_matching(engine.transcript(), BESTMOVE), 1u);
}

TEST(SearchProtocol, GoFollowedAtOnceByQuitOrEndOfInputIsAnswered) {
  for (bool quit : {true, false}) {
    ProcessHarness engine(ZELTO17_PATH);
    engine.send("go infinite");
    if (quit) engine.send("quit");
    engine.closeInput();
    EXPECT_EQ(engine.waitExit(30s), 0);
    while (engine.readLine(1s)) {
    }
    EXPECT_EQ(count_matching(engine.transcript(), BESTMOVE), 1u) << (quit ? "quit" : "end of input");
  }
}

TEST_F(SearchProtocolTest, StopEndsAnInfiniteSearchWithOneBestmove) {
  send("go infinite");
  EXPECT_TRUE(no_bestmove_for(*engine_, 300ms));
  send("stop");
  send("isready");
  const auto lines = until("readyok");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(count_matching(lines, BESTMOVE), 1u);
  EXPECT_TRUE(std::regex_match(lines[lines.size() - 2], std::regex(BESTMOVE)));  // bestmove before readyok
}

TEST_F(SearchProtocolTest, FinishedPonderAndInfiniteSearchesWaitForTheHost) {
  struct Case {
    std::string go, release;
  };
  const Case cases[] = {
      {"go infinite depth 2", "stop"},
      {"go ponder depth 2", "ponderhit"},
      {"go ponder depth 2", "stop"},
  };
  for (const Case& c : cases) {
    send(c.go);
    EXPECT_TRUE(no_bestmove_for(*engine_, 500ms)) << c.go;
    const auto start = Clock::now();
    send(c.release);
    EXPECT_FALSE(until(BESTMOVE, 10s).empty()) << c.go << " / " << c.release;
    EXPECT_LT(ms_since(start), PROMPT_MS) << c.go;
  }
}

TEST_F(SearchProtocolTest, PonderhitAfterTheClockRanOutAnswersAtOnce) {
  send("go ponder wtime 300 btime 300");
  EXPECT_TRUE(no_bestmove_for(*engine_, 800ms));  // far beyond its budget, still pondering
  const auto start = Clock::now();
  send("ponderhit");
  EXPECT_FALSE(until(BESTMOVE, 10s).empty());
  EXPECT_LT(ms_since(start), PROMPT_MS);
}

TEST_F(SearchProtocolTest, IsreadyIsAnsweredDuringASearch) {
  send("go infinite");
  std::this_thread::sleep_for(100ms);
  const auto start = Clock::now();
  send("isready");
  const auto lines = until("readyok", 10s);
  EXPECT_FALSE(lines.empty());
  EXPECT_LT(ms_since(start), PROMPT_MS);
  EXPECT_EQ(count_matching(lines, BESTMOVE), 0u);
  send("stop");
  EXPECT_FALSE(until(BESTMOVE).empty());
}

TEST_F(SearchProtocolTest, CommandsThatTouchTheSearchStopItFirst) {
  struct Case {
    std::string command;
    std::string after;  // a line that comes only after the command did its work
  };
  const Case cases[] = {
      {"position startpos moves e2e4", ""},
      {"ucinewgame", ""},
      {"eval", R"(Eval: -?\d+ \(\d+, \d+\))"},
      {"print", "current=.*"},
      {"setoption name Hash value 16", ""},
      {"setoption name Threads value 2", ""},
      {"setoption name SyzygyPath value /nonexistent", R"(Found 0 tablebases, TBLargest: 0\.)"},
  };
  for (const Case& c : cases) {
    send("go infinite");
    std::this_thread::sleep_for(50ms);
    send(c.command);
    send("isready");
    const auto lines = until("readyok");
    ASSERT_FALSE(lines.empty()) << c.command;
    EXPECT_EQ(count_matching(lines, BESTMOVE), 1u) << c.command;
    if (!c.after.empty()) {
      EXPECT_EQ(count_matching(lines, c.after), 1u) << c.command;
    }
  }
}

TEST_F(SearchProtocolTest, ClockLimitsAreKept) {
  struct Case {
    std::string go;
    long long cpuAtMostMs;  // processor time of the engine
    long long atLeastMs;    // time on the wall
  };
  // The upper bounds are on processor time: with one search thread the engine uses no more of
  // it than the wall time its clock allows, and a loaded machine gives it less, not more. A
  // search that ignores its clock keeps burning it. Generous slack: the clock is read only
  // every so many nodes, and the sanitizer builds search them several times slower.
  const Case cases[] = {
      {"go wtime 2000 btime 2000", 2000, 0},  // no increment: a tenth of the clock at most
      {"go wtime 3000 btime 3000 winc 100 binc 100", 3000, 0},
      {"go movetime 300", 2500, 280},                   // a fixed move time is used, not cut short
      {"go depth 90 wtime 1000 btime 1000", 2500, 0},  // a depth limit does not switch the clock off
      {"go nodes 100000000 movetime 200", 2500, 0},
  };
  // A search that stops on time but answers late burns no processor time, so the wall bounds it too.
  constexpr long long WALL_AT_MOST_MS = 10000;  // no clock above holds more than 3 s; the rest is for load
  for (const Case& c : cases) {
    send("position startpos moves e2e4 e7e5 g1f3");
    // Both taken before the "go" is sent and after its answer is read, so that the interval
    // holds the whole search however late this thread runs.
    const auto startCpu = cpu_time(engine_->pid());
    const auto start = Clock::now();
    send(c.go);
    EXPECT_FALSE(until(BESTMOVE, 30s).empty()) << c.go;
    const long long wallMs = ms_since(start);
    EXPECT_LE((cpu_time(engine_->pid()) - startCpu).count(), c.cpuAtMostMs) << c.go;
    EXPECT_GE(wallMs, c.atLeastMs) << c.go;
    EXPECT_LE(wallMs, WALL_AT_MOST_MS) << c.go;
  }
}

// Random mixes of the commands a GUI sends: every "go" gets one "bestmove" and every
// "isready" one "readyok", whatever the order and timing.
// With `hashSizes`, "Hash" changes are among the commands, the largest of them one that
// the machine cannot give.
void stress(UciEngineTest& t, ProcessHarness& engine, int threads, unsigned seed, bool hashSizes = false,
            int rounds = 150) {
  std::mt19937 rng(seed);
  engine.send("setoption name Threads value " + std::to_string(threads));
  const std::vector<std::string> gos = {"go depth 1",           "go depth 3", "go movetime 10",
                                        "go infinite",          "go ponder depth 2",
                                        "go wtime 200 btime 200", "go ponder wtime 100 btime 100 winc 10 binc 10"};
  const std::vector<std::string> positions = {"position startpos", "position startpos moves e2e4 c7c5 g1f3",
                                              "position fen 8/8/8/4k3/8/8/4P3/4K3 w - - 0 1",
                                              "position fen k7/8/1QK5/8/8/8/8/8 b - - 0 1"};
  const std::vector<std::string> hashes = {"2", "16", "262144"};
  std::size_t goCount = 0, readyCount = 0;
  for (int round = 0; round < rounds; ++round) {
    switch (rng() % (hashSizes ? 7 : 6)) {
      case 0:
      case 1: engine.send(gos[rng() % gos.size()]); ++goCount; break;
      case 2: engine.send("stop"); break;
      case 3: engine.send("ponderhit"); break;
      case 4: engine.send("isready"); ++readyCount; break;
      case 5: engine.send(positions[rng() % positions.size()]); break;
      case 6: engine.send("setoption name Hash value " + hashes[rng() % hashes.size()]); break;
    }
    if (rng() % 4 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 20));
  }
  engine.send("stop");
  engine.send("isready");
  ++readyCount;
  // Count until the last readyok.
  std::size_t ready = 0;
  while (ready < readyCount) {
    auto line = engine.readLine(60s);
    ASSERT_TRUE(line) << "engine went silent after " << ready << " readyok of " << readyCount;
    if (*line == "readyok") ++ready;
  }
  (void)t;
  EXPECT_EQ(count_matching(engine.transcript(), BESTMOVE), goCount);
  EXPECT_EQ(count_matching(engine.transcript(), "readyok"), readyCount);
}

TEST_F(SearchProtocolTest, RandomCommandMixesKeepTheContract) {
  stress(*this, *engine_, 1, 7);
  engine_->closeInput();
  EXPECT_EQ(engine_->waitExit(30s), 0);
  engine_.reset();
  start();
  stress(*this, *engine_, 4, 11);
}

using HashRefusalProtocolTest = HashRefusalTest;

TEST_F(HashRefusalProtocolTest, RandomCommandMixesWithHashSizesTheMachineCannotGive) {
  stress(*this, *engine_, 2, 5, true, 80);
  engine_->closeInput();
  EXPECT_EQ(engine_->waitExit(30s), 0);
  EXPECT_GE(count_matching(engine_->transcript(), HASH_REFUSED), 1u);
  engine_.reset();
}

}  // namespace
}  // namespace zelto::test
