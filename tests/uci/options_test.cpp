// "uci" and "setoption": the option table, clamping, and the answers to bad names.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "search/trans_table.h"
#include "uci_engine.h"
#include "watchdog.h"

namespace zelto::test {
namespace {

using OptionsTest = UciEngineTest;

std::vector<std::string> uci_reply(int threads, int hash, int ponder, int contempt, int multiPV, int probeDepth,
                                   int probeLimit) {
  const int cpus = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  return {
      "id name Zelto 17",
      "id author Tavrin",
      "option name Threads type spin default " + std::to_string(threads) + " min 1 max " + std::to_string(cpus),
      "option name Hash type spin default " + std::to_string(hash) + " min 2 max 262144",
      "option name Ponder type check default " + std::to_string(ponder),
      "option name Contempt type spin default " + std::to_string(contempt) + " min -100 max 100",
      "option name MultiPV type spin default " + std::to_string(multiPV) + " min 1 max 16",
      "option name SyzygyPath type string default ",
      "option name SyzygyProbeDepth type spin default " + std::to_string(probeDepth) + " min 1 max 100",
      "option name SyzygyProbeLimit type spin default " + std::to_string(probeLimit) + " min 0 max 6",
      "uciok",
  };
}

TEST_F(OptionsTest, UciListsTheDefaults) {
  const auto expected = uci_reply(1, 32, 0, 0, 1, 1, 6);
  EXPECT_EQ(exchange("uci", expected.size()), expected);
}

TEST_F(OptionsTest, ValuesAreClampedAndShownByTheNextUci) {
  const int cpus = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  struct Case {
    std::vector<std::string> settings;
    std::vector<std::string> reply;
  };
  const Case cases[] = {
      {{"setoption name Hash value 1", "setoption name Threads value 0", "setoption name Contempt value -150",
        "setoption name MultiPV", "setoption name SyzygyProbeDepth value 0", "setoption name SyzygyProbeLimit value 9"},
       uci_reply(1, 2, 0, -100, 1, 1, 6)},
      // (the upper clamp of "Hash" would reserve 256 GB; the table's own tests cover its sizing)
      {{"setoption name Hash value 48", "setoption name Threads value 1000", "setoption name Contempt value 150",
        "setoption name MultiPV value 99", "setoption name SyzygyProbeDepth value 500",
        "setoption name SyzygyProbeLimit value -3"},
       uci_reply(cpus, 48, 0, 100, 16, 100, 0)},
      {{"setoption name hash value 64", "setoption name threads value 2", "setoption name contempt value 7",
        "setoption name multipv value 3", "setoption name Ponder value true"},
       uci_reply(std::min(2, cpus), 64, 1, 7, 3, 100, 0)},
      {{"setoption name Ponder value True"}, uci_reply(std::min(2, cpus), 64, 0, 7, 3, 100, 0)},
      {{"setoption name ponder value TRUE", "setoption name MultiPV value abc"},
       uci_reply(std::min(2, cpus), 64, 1, 7, 1, 100, 0)},
  };
  for (const Case& c : cases) {
    for (const std::string& s : c.settings) send(s);
    EXPECT_EQ(exchange("uci", c.reply.size()), c.reply) << c.settings.front();
  }
}

TEST_F(OptionsTest, UnknownNamesAreAnsweredAndCommentsIgnored) {
  struct Case {
    std::string input;
    std::vector<std::string> output;
  };
  const Case cases[] = {
      {"setoption name Syzygy Path value /tmp", {"no such option Syzygy Path"}},
      {"setoption name HASH value 16", {"no such option HASH"}},
      {"setoption name Logging value true", {"no such option Logging"}},
      {"setoption name #comment value 1", {}},
      {"setoption name", {}},
  };
  for (const Case& c : cases) {
    auto out = exchange(c.input, c.output.size());
    EXPECT_EQ(out, c.output) << c.input;
  }
  send("isready");
  EXPECT_EQ(engine_->readLine(), "readyok");  // nothing else came before it
}

// The advertised maximum on a machine that cannot give it: the GUI is told, and the engine
// goes on with the table it had, which "uci" still reports; asking again tries again.
TEST_F(HashRefusalTest, AHashSizeTheMachineCannotGiveKeepsThePreviousTable) {
  send("setoption name Hash value 48");
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(exchange("setoption name Hash value 262144", 1), std::vector<std::string>{
                                                                  "info string Could not allocate 262144mb for hashtable."});
    send("isready");
    sync();
    const auto expected = uci_reply(1, 48, 0, 0, 1, 1, 6);
    EXPECT_EQ(exchange("uci", expected.size()), expected);
    send("position startpos moves e2e4");
    send("go depth 5");
    const auto lines = until(BESTMOVE);
    ASSERT_FALSE(lines.empty()) << "the engine searches with the table it kept";
    EXPECT_GE(count_matching(lines, R"(info depth 5 .*)"), 1u);
  }
  send("setoption name Hash value 16");
  send("isready");
  EXPECT_EQ(engine_->readLine(), "readyok") << "a size that can be had is taken without a word";
}

// Just under the installed memory is more than the machine has free beside everything else:
// the engine refuses it before allocating anything and goes on with its table. Staged only
// where the refusal is certain whatever the machine's other processes use (a table is a power
// of two, so the size just under the memory may be small enough to be had): the test must
// never make the engine take gigabytes.
TEST_F(OptionsTest, AHashSizeJustUnderTheInstalledMemoryIsRefused) {
  struct sysinfo info {};
  ASSERT_EQ(sysinfo(&info), 0);
  const std::uint64_t installed = (std::uint64_t{info.totalram} + info.totalswap) * info.mem_unit;
  const auto installedMemory = static_cast<std::int64_t>(std::uint64_t{info.totalram} * info.mem_unit >> 20);
  const std::int64_t megabytes = std::min<std::int64_t>(installedMemory - 1, 262144);
  const std::uint64_t table = tt_entry_count(megabytes) * sizeof(TTEntry) + 63;
  // Free memory and swap can be no more than what is installed; the old table is the first, of 32 MB.
  const std::uint64_t mostFree = installed + (std::uint64_t{32} << 20) + 63;
  if (table <= mostFree - mostFree / 16)
    GTEST_SKIP() << "a table of " << (table >> 20) << " MB could be had on this machine";
  const std::string size = std::to_string(megabytes);
  EXPECT_EQ(exchange("setoption name Hash value " + size, 1),
            std::vector<std::string>{"info string Could not allocate " + size + "mb for hashtable."});
  const auto expected = uci_reply(1, 32, 0, 0, 1, 1, 6);
  EXPECT_EQ(exchange("uci", expected.size()), expected);
  send("go depth 3");
  const auto lines = until(BESTMOVE);
  ASSERT_FALSE(lines.empty()) << "the engine searches with the table it kept";
  EXPECT_EQ(count_matching(lines, R"(info depth 3 .*)"), 1u);
}

TEST_F(OptionsTest, SyzygyPathRegistersTheTables) {
  EXPECT_EQ(exchange("setoption name SyzygyPath value " + shared_dir() + "/syzygy", 1),
            std::vector<std::string>{"Found 40 tablebases, TBLargest: 5."});
  EXPECT_EQ(exchange("setoption name tbpath value /nonexistent", 1),
            std::vector<std::string>{"Found 0 tablebases, TBLargest: 0."});
}

// Names of tables that are no files (FIFOs with no writer, a directory) in the first folder are
// passed over without waiting on them, and the tables of the next folder serve.
TEST_F(OptionsTest, SyzygyPathPassesOverWhatIsNoFile) {
  const Watchdog watchdog("SyzygyPath over FIFOs named like tables", 90s);
  const std::string odd = testing::TempDir() + "zelto17_odd_tables_" + std::to_string(getpid());
  std::filesystem::remove_all(odd);
  ASSERT_TRUE(std::filesystem::create_directories(odd + "/KRvK.rtbw"));
  for (const char* name : {"KQvK.rtbw", "KQvK.rtbz"}) ASSERT_EQ(mkfifo((odd + "/" + name).c_str(), 0600), 0) << name;
  EXPECT_EQ(exchange("setoption name SyzygyPath value " + odd, 1),
            std::vector<std::string>{"Found 0 tablebases, TBLargest: 0."});
  EXPECT_EQ(exchange("setoption name SyzygyPath value " + odd + ";" + shared_dir() + "/syzygy", 1),
            std::vector<std::string>{"Found 40 tablebases, TBLargest: 5."});
  EXPECT_EQ(exchange("isready", 1), std::vector<std::string>{"readyok"});
  // KQvK, from the shared folder: lost for black in 14 plies by the independent prober's values.
  send("position fen Q7/8/8/k7/8/8/8/K7 b - - 0 1");
  const auto lines = exchange("print", 18);
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[14], "probe_wdl=-2, success=1");
  EXPECT_EQ(lines[15], "probe_dtz=-14, success=1");
  std::filesystem::remove_all(odd);
}

}  // namespace
}  // namespace zelto::test
