// Zeltomax as a host sees it: nihost loads the 32-bit library, reads its description and
// drives every command through `CommandEntry`; the engine's own records, written here, are
// decoded by nihost's independent reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <sstream>
#include <optional>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "engineapi/archive.h"
#include "nativeengine/engine_records.h"
#include "nativeengine/engine_tablebases.h"
#include "nativetablebases/tb_probe.h"
#include "process_harness.h"
#include "shared_problems.h"

namespace zeltomax {
namespace {

using namespace std::chrono_literals;
using zelto::test::ProcessHarness;

const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

// Fixture for the host tests: each test runs nihost as a child process with the Zeltomax library
// as its argument and talks to it line by line; `host_` stays null until a test starts a process,
// and TearDown skips a null one.
class ZeltomaxHostTest : public ::testing::Test {
 protected:
  // The locale is set in this process before the child is spawned, because the child inherits the
  // environment. A null `language` leaves LANG unset, so the library sees no language at all.
  void Start(const char* language = nullptr) {
    if (language)
      setenv("LANG", language, 1);
    else
      unsetenv("LANG");
    // LC_ALL and LC_MESSAGES take precedence over LANG when the message language is chosen, so a
    // value from the test environment would otherwise decide the option names.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    host_ = std::make_unique<ProcessHarness>(NIHOST_PATH, std::vector<std::string>{ZELTOMAX_PATH});
    // Every later command needs the library loaded; the pattern is a regular expression, like
    // every pattern passed to `waitFor` and `readUntil` here.
    ASSERT_TRUE(host_->waitFor("loaded .*")) << "nihost did not load Zeltomax";
  }
  // Sends quit and requires exit code 0 within 20 s; a test that has already quit and reset
  // `host_` itself is skipped here.
  void TearDown() override {
    if (!host_) return;
    host_->send("quit");
    EXPECT_EQ(host_->waitExit(20s), 0);
  }
  // True once a line matching the regular expression `pattern` arrives after `command`;
  // parentheses in patterns are escaped for that reason.
  bool Expect(const std::string& command, const std::string& pattern) {
    host_->send(command);
    return host_->waitFor(pattern).has_value();
  }
  // The answer lines that follow `command` up to the first line matching `last`.
  std::vector<std::string> Answers(const std::string& command, const std::string& last) {
    // The lines starting with "answer " or "sent " are dropped; the line matching `last` is kept,
    // which is why the expected answers end with it, e.g. {"coded 2 (opened)"}.
    host_->send(command);
    std::vector<std::string> lines;
    for (const std::string& line : host_->readUntil(last))
      if (line.rfind("answer ", 0) != 0 && line.rfind("sent ", 0) != 0) lines.push_back(line);
    return lines;
  }

  std::unique_ptr<ProcessHarness> host_;
};

// With LANG=C the options carry their English names; only the tail of the description is compared,
// so any lines nihost prints before it do not matter.
TEST_F(ZeltomaxHostTest, DescriptionWithTheOptionsInTheUsersLanguage) {
  Start("C");
  host_->send("describe");
  const std::vector<std::string> lines = host_->readUntil("records: .*");
  const std::vector<std::string> expected = {
      "name: Zelto 13 SE",
      "credits: native-interface chess engine",
      "country: NED",
      "word0: 0x0",
      "word1: 0x0",
      "word2: 0x3dd5b",
      "word3: 0x1",
      "word4: 0x0",
      "word5: 0x0",
      "values: 1 0 2750 102 103 104",
      "callback: 4-byte address, context 0",
      "options: \"\" 4",
      "option spin 2 \"Draw value\" default 0 value 0 min -200 max 200",
      "option spin 2 \"Max tablebases\" default 6 value 6 min 3 max 6",
      "option check 1 \"Use tablebases\" default 1 value 1",
      "option check 1 \"Use nullmove\" default 1 value 1",
      "records: 0",
  };
  ASSERT_GE(lines.size(), expected.size());
  // The last `expected.size()` lines, from the name down to "records: 0", must match in order.
  EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(expected.size()), lines.end()), expected);
}

TEST_F(ZeltomaxHostTest, GermanOptionNames) {
  Start("de_DE.UTF-8");
  host_->send("describe");
  const std::vector<std::string> lines = host_->readUntil("records: .*");
  const std::vector<std::string> expected = {
      "option spin 2 \"Remiswert\" default 0 value 0 min -200 max 200",
      "option spin 2 \"Max Endspieltabellen\" default 6 value 6 min 3 max 6",
      "option check 1 \"Endspieltabellen verwenden\" default 1 value 1",
      "option check 1 \"Nullzug verwenden\" default 1 value 1",
  };
  // Four option lines plus the closing "records:" line.
  ASSERT_GE(lines.size(), 5u);
  // `end() - 5` to `end() - 1` picks the four option lines and leaves out the final "records: 0".
  EXPECT_EQ(std::vector<std::string>(lines.end() - 5, lines.end() - 1), expected);
}

TEST_F(ZeltomaxHostTest, EveryCommandAndItsAnswers) {
  Start();
  // Before open nothing reaches the host (no callback yet): open, then the rest.
  EXPECT_EQ(Answers("open 8192", R"(coded 2 \(opened\))"), std::vector<std::string>{"coded 2 (opened)"});
  // A second open is answered by two lines: a status line and then "opened" again.
  const std::vector<std::string> second = Answers("open", R"(coded 2 \(opened\))");
  ASSERT_EQ(second.size(), 2u);
  // Accepts the status with or without field names, e.g. "status 8 0" or "status status=8
  // detail=0".
  EXPECT_TRUE(std::regex_match(second[0], std::regex("status (status=)?8 (detail=)?0"))) << second[0];
  host_->send("describe");
  const std::vector<std::string> description = host_->readUntil("records: .*");
  // After open the first description word is 1, where the description test before open shows
  // "word0: 0x0".
  EXPECT_NE(std::find(description.begin(), description.end(), "word0: 0x1"), description.end()) << "EngineReady";
  EXPECT_EQ(Answers("hash 16384", R"(coded 4 .*)"), std::vector<std::string>{"coded 4 (hash size done)"});
  // At least four lines: started, statistics, the line and finished; any more are progress lines
  // between started and statistics.
  const std::vector<std::string> search = Answers(std::string("search ") + START + " ; depth 3", R"(coded 6 .*)");
  ASSERT_GE(search.size(), 4u);
  EXPECT_EQ(search[0], "coded 5 (search started)");
  // Once the search has run for 200 ms, as it may on a busy machine, each depth it starts is
  // reported too, up to the last: the line's time tells whether it had.
  const std::size_t depths = search.size() - 4;
  const std::string& line = search[search.size() - 2];
  for (std::size_t i = 0; i < depths; ++i)
    EXPECT_EQ(search[1 + i], "progress depth=" + std::to_string(4 - depths + i) + " second=0 seldepth=0");
  std::smatch time;
  ASSERT_TRUE(std::regex_search(line, time, std::regex(" time ms=([0-9]+) "))) << line;
  // A reported depth means the search had passed the 200 ms mark, so the line's own time must show
  // more than 200.
  if (depths > 0) {
    EXPECT_GT(std::stoi(time[1]), 200) << "a depth reported before 200 ms";
  }
  EXPECT_EQ(search[search.size() - 3].rfind("statistics nodes=", 0), 0u) << search[search.size() - 3];
  EXPECT_EQ(line.rfind("line 13 moves ", 0), 0u) << line;
  EXPECT_EQ(search.back(), "coded 6 (search finished)");
  // Each of these is sent while no search runs; each must produce its "sent" line and then 150 ms
  // without output.
  for (const char* quiet : {"stop", "ponderhit", "movenow", "newgame", "option Draw value=25", "nop", "value 3"}) {
    host_->send(quiet);
    EXPECT_TRUE(host_->waitFor(std::string("sent .*")).has_value()) << quiet;
    EXPECT_TRUE(host_->silentFor(150ms)) << quiet << " is answered by nothing";
  }
  // The batch sends the search and its stop together, so the search ends with only started and
  // finished and no statistics or line between them.
  EXPECT_EQ(Answers("batch search " + std::string(START) + " ; time 1000 | stop", R"(coded 6 .*)"),
            (std::vector<std::string>{"coded 5 (search started)", "coded 6 (search finished)"}))
      << "a search stopped before its thread took it";
  EXPECT_EQ(Answers("close", R"(coded 3 .*)"), std::vector<std::string>{"coded 3 (closed)"});
  // After close a search is still framed by started and finished, but nothing is searched in
  // between.
  EXPECT_EQ(Answers(std::string("search ") + START + " ; depth 3", R"(coded 6 .*)"),
            (std::vector<std::string>{"coded 5 (search started)", "coded 6 (search finished)"}))
      << "after close: no tables, no search";
  EXPECT_EQ(Answers("open", R"(coded 2 .*)"), std::vector<std::string>{"coded 2 (opened)"});
  // Unloading goes on from the open state; the last line read must be exactly "unloaded".
  host_->send("unload");
  const std::vector<std::string> unload = host_->readUntil("unloaded.*");
  ASSERT_FALSE(unload.empty());
  EXPECT_EQ(unload.back(), "unloaded") << "an open engine still unloads";
}

// ---- Searches through the host

// The answer lines of a search up to its 6.
std::vector<std::string> SearchAnswers(ProcessHarness& host, const std::string& search,
                                       std::chrono::milliseconds timeout = 30s) {
  // Sends the command, then collects up to the "coded 6" line with the same filter as `Answers`; a
  // stop sent this way also returns what the running search sent before it.
  host.send(search);
  std::vector<std::string> lines;
  for (const std::string& line : host.readUntil(R"(coded 6 .*)", timeout))
    if (line.rfind("answer ", 0) != 0 && line.rfind("sent ", 0) != 0) lines.push_back(line);
  return lines;
}

std::vector<std::string> Kinds(const std::vector<std::string>& lines) {
  std::vector<std::string> kinds;
  for (const std::string& line : lines) {
    const std::string first = line.substr(0, line.find(' '));
    kinds.push_back(first == "coded" || first == "line" ? line.substr(0, line.find(' ', first.size() + 1)) : first);
  }
  return kinds;
}

// "moves e2e4 e7e5 ... score value=V kind=K" of the last line 13.
struct HostLine {
  // Moves in the host's text form, such as "e2e4" or "a7a8n".
  std::vector<std::string> moves;
  // Both stay 0 when the line has no score text.
  int value = 0, kind = 0;
};
std::optional<HostLine> LastLine(const std::vector<std::string>& lines) {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (it->rfind("line 13 moves", 0) != 0) continue;
    HostLine line;
    std::istringstream words(it->substr(14));
    for (std::string w; words >> w && w != "time";) line.moves.push_back(w);
    std::smatch m;
    if (std::regex_search(*it, m, std::regex("score value=(-?[0-9]+) kind=([0-9]+)"))) {
      line.value = std::stoi(m[1]);
      line.kind = std::stoi(m[2]);
    }
    return line;
  }
  return std::nullopt;
}

TEST_F(ZeltomaxHostTest, SearchesAnswerAsAHostExpects) {
  Start();
  ASSERT_TRUE(Expect("open 8192", R"(coded 2 .*)"));
  const auto start = std::chrono::steady_clock::now();
  const std::vector<std::string> depth5 = SearchAnswers(*host_, std::string("search ") + START + " ; depth 5");
  // The exact sequence is checked only when the search took under 180 ms; past 200 ms progress
  // lines may come between started and statistics.
  if (std::chrono::steady_clock::now() - start < 180ms) {
    EXPECT_EQ(Kinds(depth5), (std::vector<std::string>{"coded 5", "statistics", "line 13", "coded 6"}))
        << "no depth message before 200 ms; the line once, at the end";
  }
  const auto line = LastLine(depth5);
  ASSERT_TRUE(line.has_value());
  // Kind 1 at the start position, where the mate searches expect kind 2.
  EXPECT_EQ(line->kind, 1);
  // A mated and a stalemated side have no legal move, so only started and finished come back.
  for (const char* fen : {"k7/1Q6/1K6/8/8/8/8/8 b - -", "k7/8/1QK5/8/8/8/8/8 b - -"})
    EXPECT_EQ(Kinds(SearchAnswers(*host_, std::string("search ") + fen + " ; depth 5")),
              (std::vector<std::string>{"coded 5", "coded 6"}))
        << fen;

  // Stop during an infinite search: statistics, the line and 6 at once.
  host_->send(std::string("search ") + START + " ; t3 4");
  // Gives the unlimited search time to produce output before the stop.
  std::this_thread::sleep_for(300ms);
  const auto stopped = std::chrono::steady_clock::now();
  const std::vector<std::string> infinite = SearchAnswers(*host_, "stop");
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, 2s);
  ASSERT_GE(infinite.size(), 3u);
  const std::vector<std::string> kinds = Kinds(infinite);
  EXPECT_EQ(std::vector<std::string>(kinds.end() - 3, kinds.end()),
            (std::vector<std::string>{"statistics", "line 13", "coded 6"}));

  // Three lines at depth 10.
  const std::vector<std::string> lines = SearchAnswers(*host_, std::string("search ") + START + " ; depth 10 lines 3");
  const auto last = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& l) { return l.rfind("lines 14", 0) == 0; });
  ASSERT_NE(last, lines.rend());
  EXPECT_EQ(*last, "lines 14 n=3");
}

// The shared direct mates in one and two through the host: the mate reported is never shorter
// than the published one, and at the published length the key is a published one.
TEST_F(ZeltomaxHostTest, DirectMatesInOneAndTwo) {
  Start();
  ASSERT_TRUE(Expect("open 8192", R"(coded 2 .*)"));
  int problems = 0, exact = 0;
  for (const zelto::test::DirectMate& p : zelto::test::shared_direct_mates(2)) {
    const std::string& fen = p.fen;
    const int moves = p.moves;
    const std::vector<std::string>& keys = p.keys;
    ++problems;
    const auto line = LastLine(SearchAnswers(*host_, "search " + fen + " ; depth 13"));
    ASSERT_TRUE(line.has_value()) << fen;
    ASSERT_FALSE(line->moves.empty()) << fen;
    EXPECT_EQ(line->kind, 2) << fen;
    EXPECT_GE(line->value, moves) << fen;
    // A key is checked only at the published length; a longer mate may begin with another move.
    if (line->value != moves) continue;
    ++exact;
    EXPECT_NE(std::find(keys.begin(), keys.end(), line->moves[0]), keys.end()) << fen << " " << line->moves[0];
  }
  EXPECT_EQ(problems, 14);
  // At least 12 of the 14 reach their published length.
  EXPECT_GE(exact, 12);
}

TEST_F(ZeltomaxHostTest, MoveNowPassesReportDifferentMoves) {
  Start();
  ASSERT_TRUE(Expect("open 8192", R"(coded 2 .*)"));
  // Three legal moves: Ka2, Kb1, Kb2.
  host_->send("search 7k/8/8/8/8/8/6p1/K7 w - - ; t3 4");
  std::vector<std::string> firstMoves;
  for (int pass = 0; pass < 2; ++pass) {
    std::this_thread::sleep_for(200ms);
    host_->send("movenow");
    const std::vector<std::string> lines = host_->readUntil(R"(currentmove number=0 .*)", 20s);
    const auto line = LastLine(lines);
    ASSERT_TRUE(line.has_value()) << "pass " << pass;
    firstMoves.push_back(line->moves.at(0));
  }
  // Stops the search and drains its remaining output before the checks.
  SearchAnswers(*host_, "stop");
  EXPECT_NE(firstMoves[0], firstMoves[1]);
  for (const std::string& m : firstMoves) EXPECT_TRUE(m == "a1a2" || m == "a1b1" || m == "a1b2") << m;
}

TEST_F(ZeltomaxHostTest, MateFromATableNalimovGenWrote) {
  namespace fs = std::filesystem;
  // The test cannot run without the table generator, so it is skipped.
  if (!fs::exists(NALIMOV_GEN_PATH)) GTEST_SKIP() << "no 64-bit nalimov_gen at " << NALIMOV_GEN_PATH;
  // `mkdtemp` replaces the trailing XXXXXX in place and creates the folder, so `pattern` then
  // holds its path.
  char pattern[] = "/tmp/zeltomax-kqk-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path folder = pattern;
  fs::create_directories(folder / "Tablebase");
  // The generator's output is discarded; a nonzero exit fails the test before any table is read.
  ASSERT_EQ(std::system((std::string(NALIMOV_GEN_PATH) + " kqk --out " + (folder / "Tablebase").string() + " > /dev/null").c_str()), 0);
  // The table's distance read here by the built-in reader, in this process: KQ v K, white king
  // a1, queen b1, the black king on e5, white to move.
  ASSERT_EQ(InitBuiltinTablebases(engineapi::RefString((folder.string() + "/").c_str())), 3);
  nativetablebases::TbMaterialCounts counts{};
  counts.count[4] = 1;
  nativetablebases::TbSquareList white{}, black{};
  // Squares count rank by rank: 0 is a1, 1 is b1, and 36 = 4 × 8 + 4 is e5, matching the FEN
  // searched below.
  white.square[0] = 0;
  white.square[20] = 1;
  black.square[0] = 36;
  std::int32_t distance = 0;
  // A nonzero result means the table answered and wrote its distance.
  ASSERT_NE(nativetablebases::ProbeBuiltinTablebase(&counts, &white, &black, 0, 0, &distance), 0);
  // Released before the engine process starts, which reads the tables on its own.
  ReleaseBuiltinTablebases();
  // More than 1, so the engine's mate must come from the table's distance, not from a mate in one.
  ASSERT_GT(distance, 1);
  Start();
  ASSERT_TRUE(Expect("open 8192 tb=" + folder.string() + "/", R"(coded 2 .*)"));
  const std::vector<std::string> answers = SearchAnswers(*host_, "search 8/8/8/4k3/8/8/8/KQ6 w - - ; depth 20");
  const auto line = LastLine(answers);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->kind, 2);
  EXPECT_EQ(line->value, distance) << "the table's mate distance";
  // Reached only when no assertion above returned first.
  fs::remove_all(folder);
}

TEST_F(ZeltomaxHostTest, UciModeDrivesTheLibrary) {
  // Built directly rather than through Start: the extra "uci" argument runs nihost in its UCI
  // mode, and LANG is left as it is.
  host_ = std::make_unique<ProcessHarness>(NIHOST_PATH, std::vector<std::string>{ZELTOMAX_PATH, "uci"});
  host_->send("uci");
  EXPECT_TRUE(host_->waitFor("id name Zelto 13 SE").has_value());
  EXPECT_TRUE(host_->waitFor("option name Hash type spin default 64 min 4 max 4096").has_value());
  EXPECT_TRUE(host_->waitFor("uciok").has_value());
  host_->send("isready");
  EXPECT_TRUE(host_->waitFor("readyok", 20s).has_value());
  host_->send("position startpos moves e2e4 e7e5 g1f3");
  host_->send("go depth 6");
  const auto best = host_->waitFor("bestmove [a-h][1-8][a-h][1-8].*", 20s);
  ASSERT_TRUE(best.has_value());
  // Back-rank position: b2b8 mates at once, so the search should report mate 1.
  host_->send("position fen 6k1/5ppp/8/8/8/8/1Q3PPP/6K1 w - - 0 1");
  host_->send("go wtime 1000 btime 1000");
  const std::vector<std::string> mate = host_->readUntil("bestmove .*", 5s);
  ASSERT_FALSE(mate.empty());
  EXPECT_EQ(mate.back(), "bestmove b2b8");
  EXPECT_NE(std::find_if(mate.begin(), mate.end(), [](const std::string& l) { return l.find("score mate 1 ") != std::string::npos; }), mate.end());
  host_->send("go infinite");
  // Info lines may come; a search without end holds its move back however early it finds the mate.
  EXPECT_TRUE(host_->readUntil("bestmove .*", 500ms).empty()) << "an infinite search answered before its stop";
  host_->send("stop");
  EXPECT_TRUE(host_->waitFor("bestmove b2b8", 5s).has_value()) << "an infinite search answers at stop";
  host_->send("quit");
  EXPECT_EQ(host_->waitExit(20s), 0);
  // Reset after the explicit quit, so TearDown finds no process to quit again.
  host_.reset();
}

TEST_F(ZeltomaxHostTest, RequestHeadersInTheEngineCall) {
  Start();
  // Each header setting must leave `describe` answering as before.
  EXPECT_TRUE(Expect("header 0 1 1 1 0", "header set"));
  EXPECT_TRUE(Expect("describe", "name: Zelto 13 SE"));
  EXPECT_TRUE(Expect("header 7 -1 2147483647", "header set"));
  EXPECT_TRUE(Expect("describe", "records: 0"));
  EXPECT_TRUE(Expect("header off", "header off"));
  EXPECT_TRUE(Expect("describe", "records: 0"));
}

// Two lowercase hex digits per used byte of the archive, e.g. byte 0x3d gives "3d".
std::string Hex(const engineapi::Archive& archive) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::int32_t i = 0; i < archive.UsedLength(); ++i) {
    const std::uint8_t b = archive.Payload()[i];
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Wraps the record in a chunk that holds a count of 1 and then the record, the layout a host
// reads; nihost's "decode" command takes that layout as hex.
std::string Message(const engineapi::MessageRecord& record) {
  engineapi::Archive archive;
  archive.OpenChunk();
  archive.WriteInt32(1);
  record.Write(archive);
  archive.CloseChunk();
  return "decode " + Hex(archive);
}

TEST_F(ZeltomaxHostTest, NihostDecodesTheEnginesRecords) {
  Start();
  engineapi::StatisticsRecord statistics;
  // 1234567 nodes in 1000 ms come out as nps=1234567; below, 100 nodes in 10 ms give 100 × 1000 /
  // 10 = 10000.
  FillStatisticsRecord(statistics, 1234567, 1000, 3);
  EXPECT_TRUE(Expect(Message(statistics), "statistics nodes=1234567 nps=1234567 tbhits=3 fourth=0"));

  EngineLineRecord best;
  // Engine squares count by file: 33 is e2 (33 / 8 = 4, 33 % 8 = 1) and 35 is e4; 6 to 7 is a7a8,
  // shown as "a7a8n" for the knight promotion.
  best.moves.values = {ToInterfaceMove(MakeEngineMove(33, 35, KIND_DOUBLE_PUSH)).ToWord(),
                       ToInterfaceMove(MakeEngineMove(6, 7, KIND_PROMOTE_KNIGHT)).ToWord()};
  best.time.milliseconds = 1500;
  best.score = MakeScoreRecord(-27000);
  best.progress.depth = 9;
  // Shown by the host as seldepth=14.
  best.progress.third = 14;
  FillStatisticsRecord(best.statistics, 100, 10, 0);
  EXPECT_TRUE(Expect(Message(best),
                     "line 13 moves e2e4 a7a8n time ms=1500 score value=-1000 kind=3 third=0 progress depth=9 "
                     "second=0 seldepth=14 statistics nodes=100 nps=10000 tbhits=0 fourth=0"));

  ServiceLineRecord service;
  // 52 is g5 and 50 is g3 under the same numbering.
  service.AddMove(MakeEngineMove(33, 35));
  service.AddMove(MakeEngineMove(52, 50));
  service.AttachScore(MakeScoreRecord(29000));
  EXPECT_TRUE(Expect(Message(service),
                     R"(line 25 moves e2e4 g5g3/2 items=1 \(value=-1000 kind=3 third=0\) time ms=0 score value=0 kind=0 third=0 )"
                     R"(progress depth=0 second=0 seldepth=0 statistics nodes=0 nps=0 tbhits=0 fourth=0)"));

  // For each plane the host prints only its largest entry, so the knight plane shows g1f3=700 and
  // not b1c3=300; the sum is 700 + 300 + 65535 = 66535.
  HistoryStatisticsRecord history;
  history.values[HistoryStatisticsRecord::Index(2, 48, 42)] = 700;  // white knight g1f3
  history.values[HistoryStatisticsRecord::Index(2, 8, 18)] = 300;   // white knight b1c3
  history.values[HistoryStatisticsRecord::Index(11, 52, 50)] = 65535;  // black pawn g5g3
  EXPECT_TRUE(Expect(Message(history), "history planes=12 nonzero=3 sum=66535 N:g1f3=700 p:g5g3=65535"))
      << "the largest share of each plane";
}

}  // namespace
}  // namespace zeltomax
