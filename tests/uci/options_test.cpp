// "uci" and "setoption": the option table, clamping, and the answers to bad names.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "chess/evaluator.h"
#include "chess/position.h"
#include "chess_tables.h"
#include "platform/aligned_memory.h"
#include "platform/console.h"
#include "platform/memory_status.h"
#include "platform/thread.h"
#include "search/searcher.h"
#include "search/trans_table.h"
#include "uci/options.h"
#include "uci/uci_loop.h"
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

// The engine weighs a "Hash" size against made-up memory figures, which zelto17_seamed reads
// under the test seam, and refuses what does not fit before allocating anything; it goes on
// with its table. The sizes are small, so that an engine that read the machine's own figures
// instead would take the table and fail the test, not the machine.
class HashAdmissionTest : public UciEngineTest {
 protected:
  void SetUp() override {
    system_.write({1024, 0});
    setenv("ZELTO17_SEAM_SYSTEM_ROOT", system_.root().c_str(), 1);
    start({}, {}, ZELTO17_SEAMED_PATH);
    unsetenv("ZELTO17_SEAM_SYSTEM_ROOT");
  }
  FakeSystem system_{"zelto17_hash_admission"};
};

// The shipped engine reads the system's own figures whatever its environment holds: a variable
// that once named a made-up tree, here one with 16 MB available, neither refuses its first
// table of 32 MB nor a larger one.
class ShippedEngineMemoryTest : public UciEngineTest {
 protected:
  void SetUp() override {
    system_.write({16, 0});
    setenv("ZELTO_TEST_SYSTEM_ROOT", system_.root().c_str(), 1);
    UciEngineTest::SetUp();
    unsetenv("ZELTO_TEST_SYSTEM_ROOT");
  }
  FakeSystem system_{"zelto17_shipped_memory"};
};

TEST_F(ShippedEngineMemoryTest, ReadsOnlyTheSystemsOwnFigures) {
  send("setoption name Hash value 64");
  EXPECT_EQ(exchange("isready", 1), std::vector<std::string>{"readyok"});
  const auto expected = uci_reply(1, 64, 0, 0, 1, 1, 6);
  EXPECT_EQ(exchange("uci", expected.size()), expected);
}

TEST_F(HashAdmissionTest, ASizeIsWeighedAgainstTheMemoryTheProcessCanHaveNow) {
  struct Case {
    const char* what;
    MemoryFigures figures;  // available, free swap, the control group's limit and usage (MB)
    int megabytes;
    int hash;  // what "uci" shows after it
  };
  const Case cases[] = {
      {"just under the installed 1 GB, more than the 400 MB available", {400, 0}, 1023, 32},
      {"free swap is no room", {400, 65536}, 1023, 32},
      {"beyond the limit of the process's group", {65536, 0, 512, 128}, 512, 32},
      {"beyond the memory controller's limit", {65536, 0, 512, 128, false}, 512, 32},
      {"within the limit", {65536, 0, 512, 128}, 256, 256},
  };
  for (const Case& c : cases) {
    system_.write(c.figures);
    const std::string size = std::to_string(c.megabytes);
    send("setoption name Hash value " + size);
    send("isready");
    const auto lines = until("readyok");
    const std::vector<std::string> refused = {"info string Could not allocate " + size + "mb for hashtable.", "readyok"};
    EXPECT_EQ(lines, c.hash == c.megabytes ? std::vector<std::string>{"readyok"} : refused) << c.what;
    const auto expected = uci_reply(1, c.hash, 0, 0, 1, 1, 6);
    EXPECT_EQ(exchange("uci", expected.size()), expected) << c.what;
  }
  send("go depth 3");
  const auto lines = until(BESTMOVE);
  ASSERT_FALSE(lines.empty()) << "the engine searches with the table it has";
  EXPECT_EQ(count_matching(lines, R"(info depth 3 .*)"), 1u);
}

// In this process, with no engine running, over made-up memory figures read under the test
// seam: "Hash" over a table whose new block cannot be had although the figures admitted it in
// place of the old one (48 MB available, old 32 MB, new 64 MB), and the old block then cannot
// be had again either. "Hash" shows what the table is, the host is told, and a table that lost
// its size takes even the same value again.
class HashHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    system_.write({48, 0});
    platform::read_memory_figures_under(system_.root());
    platform::set_output_observer([](std::string_view text) { written() += text; });
  }
  // A fresh table of 32 MB, as "Hash" has it.
  static void start_table() {
    delete transTable;
    transTable = new TransTable();
    ASSERT_TRUE(transTable->resize(32));
    optHash = 32;
  }
  void TearDown() override {
    platform::set_output_observer(nullptr);
    platform::set_raw_allocator(nullptr);
    delete transTable;
    transTable = nullptr;
    optHash = 32;
    platform::read_memory_figures_under("");
  }
  static std::string& written() {
    static std::string text;
    return text;
  }
  // The lines that setting "Hash" to `megabytes` writes.
  static std::vector<std::string> set_hash(int megabytes) {
    written().clear();
    std::istringstream line("name Hash value " + std::to_string(megabytes));
    onSetOption(line);
    std::vector<std::string> lines;
    std::istringstream text(written());
    for (std::string l; std::getline(text, l);) lines.push_back(l);
    return lines;
  }
  FakeSystem system_{"zelto17_hash_handler"};
};

constexpr std::size_t TABLE_32MB = (std::size_t{32} << 20) + 63;
void* refuse_64mb(std::size_t bytes) { return bytes > TABLE_32MB ? nullptr : std::calloc(1, bytes); }
void* refuse_32mb_and_more(std::size_t bytes) { return bytes >= TABLE_32MB ? nullptr : std::calloc(1, bytes); }
void* refuse_all(std::size_t) { return nullptr; }

TEST_F(HashHandlerTest, AFailedReallocationLeavesTheOptionTrueToTheTable) {
  const std::string refused = "info string Could not allocate 64mb for hashtable.";
  const std::string lost = "info string the old table of 32mb could not be had again";
  struct Case {
    const char* what;
    platform::RawAllocator allocator;
    std::vector<std::string> lines;
    int hash;
    std::uint64_t entries;
  };
  const Case cases[] = {
      {"the old size back", refuse_64mb, {refused}, 32, tt_entry_count(32)},
      {"the smallest size", refuse_32mb_and_more, {refused, lost + ": Hash is 2mb now"}, 2, tt_entry_count(2)},
      {"one bucket", refuse_all,
       {refused, lost + ", nor one of 2mb: the table is one bucket until a Hash size can be had"}, 2, TT_WAYS},
  };
  for (const Case& c : cases) {
    start_table();
    platform::set_raw_allocator(c.allocator);
    EXPECT_EQ(set_hash(64), c.lines) << c.what;
    platform::set_raw_allocator(nullptr);
    EXPECT_EQ(optHash, c.hash) << c.what;
    EXPECT_EQ(transTable->entryCount(), c.entries) << c.what;
    // The value "uci" shows, asked for again, gives the table that size.
    EXPECT_EQ(set_hash(c.hash), std::vector<std::string>{}) << c.what;
    EXPECT_EQ(transTable->entryCount(), tt_entry_count(c.hash)) << c.what;
    EXPECT_EQ(set_hash(32), std::vector<std::string>{}) << c.what;
    EXPECT_EQ(optHash, 32) << c.what;
    EXPECT_EQ(transTable->entryCount(), tt_entry_count(32)) << c.what;
  }
}

// In this process, with no engine running: "Threads" on a machine that refuses thread starts.
// A start refused once is made again and every thread asked for searches; when starts keep
// failing, "Threads" keeps the threads that started, "uci" shows their number and an info
// string says why. Once the system lets threads start again, the number asked for is had.
class ThreadsHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    init_chess_tables();
    transTable = new TransTable();
    ASSERT_TRUE(transTable->resize(16));
    rootPosition = new Position();
    rootEvaluator = new Evaluator(*rootPosition);
    mainSearcher = new Searcher(rootPosition, rootEvaluator, transTable);
    platform::set_output_observer([](std::string_view text) { written() += text; });
  }
  void TearDown() override {
    platform::fail_next_thread_starts(0);
    platform::throw_next_thread_starts(0);
    platform::set_output_observer(nullptr);
    delete_engine_objects();
    optThreads = 1;
  }
  static std::string& written() {
    static std::string text;
    return text;
  }
  // The lines that a handler writes for the rest of a line.
  static std::vector<std::string> run(void (*handler)(std::istringstream&), const std::string& rest) {
    written().clear();
    std::istringstream line(rest);
    handler(line);
    std::vector<std::string> lines;
    std::istringstream text(written());
    for (std::string l; std::getline(text, l);) lines.push_back(l);
    return lines;
  }
  static std::vector<std::string> set_threads(int n) { return run(onSetOption, "name Threads value " + std::to_string(n)); }
  // The "Threads" line of the answer to "uci".
  static std::string threads_line() {
    for (const std::string& l : run(onUci, ""))
      if (l.starts_with("option name Threads ")) return l;
    return {};
  }
};

TEST_F(ThreadsHandlerTest, ThreadsKeepsTheThreadsThatStarted) {
  const int cpus = logical_processors();
  if (cpus < 3) GTEST_SKIP() << "fewer than three logical processors";
  const int asked = std::min(4, cpus);
  const auto shown = [cpus](int n) {
    return "option name Threads type spin default " + std::to_string(n) + " min 1 max " + std::to_string(cpus);
  };
  const auto refused = [asked](int n) {
    return "info string Threads is " + std::to_string(n) + ", not " + std::to_string(asked) +
           ": no more search threads could be started";
  };
  struct Case {
    const char* what;
    int before;
    int refusedStarts, thrownStarts;
    int threads;
  };
  const Case cases[] = {
      {"one refusal", 1, 1, 0, asked},
      {"one std::bad_alloc", 1, 0, 1, asked},
      {"refusals from the second helper on", 2, 1000, 0, 2},
      {"std::bad_alloc from the first helper on", 1, 0, 1000, 1},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(set_threads(c.before), std::vector<std::string>{}) << c.what;
    platform::fail_next_thread_starts(c.refusedStarts);
    platform::throw_next_thread_starts(c.thrownStarts);
    const auto lines = set_threads(asked);
    platform::fail_next_thread_starts(0);
    platform::throw_next_thread_starts(0);
    EXPECT_EQ(lines, c.threads == asked ? std::vector<std::string>{} : std::vector<std::string>{refused(c.threads)})
        << c.what;
    EXPECT_EQ(optThreads, c.threads) << c.what;
    EXPECT_EQ(mainSearcher->helperCount, c.threads - 1) << c.what;
    EXPECT_EQ(threads_line(), shown(c.threads)) << c.what;
    EXPECT_EQ(set_threads(asked), std::vector<std::string>{}) << c.what << ": asked again";
    EXPECT_EQ(threads_line(), shown(asked)) << c.what << ": asked again";
    ASSERT_EQ(set_threads(1), std::vector<std::string>{}) << c.what;
  }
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
