// Kestrin220 as a host sees it: nihost loads the library and drives it through `Engine`
// and `CommandEntry`; the answers are checked against the shared problem collection and
// against enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "process_harness.h"
#include "solver_fixture.h"

namespace kestrin::test {
namespace {

using namespace std::chrono_literals;
using zelto::test::ProcessHarness;

// "e7-e8=Q" as nihost writes it: "e7e8q".
std::string HostMove(const std::string& text) {
  std::string m = text.substr(0, 2) + text.substr(3, 2);
  if (text.size() > 6) m += static_cast<char>(text[6] | 0x20);
  return m;
}

std::string HostLine(const std::string& line) {
  std::istringstream words(line);
  std::string out, word;
  while (words >> word) {
    if (!out.empty()) out.push_back(' ');
    out.append(HostMove(word));
  }
  return out;
}

// What one search answered, between "search started" and "search finished".
struct Answers {
  std::vector<std::string> records;  // every answer line in order
  std::set<std::string> lines;       // every solution line reported, as nihost prints its moves
  std::set<int> distances;           // every mate distance reported
  std::set<std::string> Keys() const {
    std::set<std::string> keys;
    for (const std::string& l : lines) keys.insert(l.substr(0, l.find(' ')));
    return keys;
  }
  bool Has(const std::string& prefix) const {
    return std::any_of(records.begin(), records.end(), [&](const std::string& r) { return r.rfind(prefix, 0) == 0; });
  }
};

class KestrinHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<ProcessHarness>(NIHOST_PATH, std::vector<std::string>{KESTRIN_PATH});
    ASSERT_TRUE(host_->waitFor("loaded .*")) << "nihost did not load Kestrin220";
  }
  void TearDown() override {
    host_->send("quit");
    EXPECT_EQ(host_->waitExit(20s), 0);
  }
  bool Expect(const std::string& command, const std::string& pattern) {
    host_->send(command);
    return host_->waitFor(pattern).has_value();
  }
  void Open() { ASSERT_TRUE(Expect("open", R"(coded 2 \(opened\))")); }

  // Reads the answers of one search up to "search finished".
  Answers Collect(std::chrono::milliseconds timeout = 60s) {
    Answers a;
    const std::regex line(R"(\s*line 13 moves (.*) time ms=\d+ score value=(-?\d+) kind=2 .*)");
    bool started = false;
    for (const std::string& text : host_->readUntil(R"(coded 6 \(search finished\))", timeout)) {
      if (text.rfind("coded 5", 0) == 0) started = true;
      if (!started || text.rfind("answer ", 0) == 0 || text.rfind("sent ", 0) == 0) continue;
      a.records.push_back(text);
      std::smatch m;
      if (std::regex_match(text, m, line)) {
        a.lines.insert(m[1]);
        a.distances.insert(std::stoi(m[2]));
      }
    }
    EXPECT_TRUE(started && !a.records.empty() && a.records.back().rfind("coded 6", 0) == 0) << "no finished search";
    return a;
  }
  Answers Search(const std::string& request, std::chrono::milliseconds timeout = 60s) {
    host_->send("search " + request);
    return Collect(timeout);
  }

  std::unique_ptr<ProcessHarness> host_;
};

TEST_F(KestrinHostTest, DescribesItselfWithItsFourOptions) {
  host_->send("describe");
  const auto lines = host_->readUntil("records: .*");
  const std::vector<std::string> expected = {
      "name: Kestrin 2.21",
      "country: GER",
      "word0: 0x0",
      "word1: 0xf000000",
      "word2: 0xc5f",
      "word3: 0x1",
      "word4: 0x0",
      "word5: 0x0",
      "values: 1 0 2500 0 0 0",
      "callback: 8-byte address, context 0",
      "options: \"Kestrin 2.21\" 4",
      "option check 1 \"Heuristic search\" default 0 value 0",
      "option spin 2 \"King squares\" default 2 value 2 min 2 max 8",
      "option spin 2 \"Mate threat depth\" default 2 value 2 min 2 max 9",
      "option check 1 \"Threat with check\" default 0 value 0",
      "records: 0",
  };
  for (const std::string& e : expected) EXPECT_NE(std::find(lines.begin(), lines.end(), e), lines.end()) << e;
}

TEST_F(KestrinHostTest, OpenTwiceIsRefusedThenAnsweredAndCloseFreesTheLibrary) {
  Open();
  ASSERT_TRUE(Expect("describe", "word0: 0x1"));
  ASSERT_TRUE(Expect("open", "status status=8 detail=0( .*)?")) << "already in use";
  ASSERT_TRUE(host_->waitFor(R"(coded 2 \(opened\))"));
  ASSERT_TRUE(Expect("close", R"(coded 3 \(closed\))"));
  ASSERT_TRUE(Expect("describe", "word0: 0x0"));
  ASSERT_TRUE(Expect("open", R"(coded 2 \(opened\))"));
}

// A few problems of every kind from the collection, end to end: the answers come in the
// order started, depth and current move, lines, finished.
TEST_F(KestrinHostTest, CollectionProblemsEndToEnd) {
  Open();
  int direct = 0, help = 0;
  for (const Problem& p : LoadProblems()) {
    const bool isHelp = p.kind == "h#";
    if ((isHelp ? help : direct) >= 3 || p.moves > 2) continue;
    ++(isHelp ? help : direct);
    const Answers a = Search(p.fen + " ; " + (isHelp ? "helpmate " : "mate ") + std::to_string(p.moves));
    std::set<std::string> expected;
    for (const std::string& s : p.solutions) expected.insert(HostLine(s));
    EXPECT_EQ(isHelp ? a.lines : a.Keys(), expected) << p.fen;
    EXPECT_EQ(a.distances, std::set<int>{isHelp ? -p.moves : p.moves}) << p.fen;
    ASSERT_GE(a.records.size(), 4u);
    EXPECT_EQ(a.records.front(), "coded 5 (search started)");
    EXPECT_TRUE(a.records[1].rfind("progress ", 0) == 0 || a.records[1].rfind("currentmove ", 0) == 0) << a.records[1];
  }
  EXPECT_EQ(direct, 3);
  EXPECT_EQ(help, 3);
}

TEST_F(KestrinHostTest, SelfmateEndToEnd) {
  Open();
  const std::string fen = "8/6p1/8/Q7/5R2/1k6/4q3/2K5 w - - 0 1";
  LoadFen(fen);
  int length = 0;
  std::set<std::string> expected;
  for (const std::string& key : BruteForceSelfmateKeys(2, &length)) expected.insert(HostMove(key));
  ASSERT_EQ(length, 2);
  const Answers a = Search(fen + " ; selfmate 2");
  EXPECT_EQ(a.Keys(), expected);
  EXPECT_EQ(a.distances, std::set<int>{-2});
}

// Stop during a long helpmate: the search ends promptly and still says so.
TEST_F(KestrinHostTest, StopEndsALongHelpmateWithinASecond) {
  Open();
  host_->send("search rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - ; helpmate 8");
  ASSERT_TRUE(host_->waitFor(R"(coded 5 \(search started\))"));
  host_->send("sleep 50");
  const auto sent = std::chrono::steady_clock::now();
  host_->send("stop");
  ASSERT_TRUE(host_->waitFor(R"(coded 6 \(search finished\))", 5s));
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
}

// Two searches in one message: each thread solves its own request, not the one that the
// second command wrote over the handler's payload.
TEST_F(KestrinHostTest, BackToBackSearchesSolveTheirOwnProblems) {
  Open();
  host_->send(
      "batch search 8/5R2/7k/6pp/2P4P/4Q1P1/4K3/8 w - - ; mate 1 | "
      "search 8/8/p7/7p/1P1Q4/Pk1P4/4Q1bK/8 w - - ; mate 2");
  // The two threads queue for the solver, the first command's first.
  const std::set<std::set<std::string>> solved = {Collect().Keys(), Collect().Keys()};
  EXPECT_EQ(solved, (std::set<std::set<std::string>>{{"e3g5", "e3b6", "e3e6"}, {"b4b5"}}));
}

// Values of command 11 apply to the next search; before any, the defaults hold.
TEST_F(KestrinHostTest, OptionValuesChangeTheNextSearch) {
  Open();
  const std::string problem = "3r4/p3k3/2n3pb/3Q3P/P1PpPp2/3P1N2/2P1N1K1/1R6 w - - ; mate 3";
  EXPECT_EQ(Search(problem).Keys(), std::set<std::string>{"b1b7"});
  host_->send("option Heuristic search=1");
  // The flight limit of two squares loses this key.
  EXPECT_TRUE(Search(problem).lines.empty());
  host_->send("option King squares=3");
  EXPECT_EQ(Search(problem).Keys(), std::set<std::string>{"b1b7"});
}

TEST_F(KestrinHostTest, ProblemKindsAndRefusals) {
  Open();
  // Direct mate wins over selfmate when both flags come (t3 = 0x30, t1 = 1: mate in one).
  EXPECT_EQ(Search("8/5R2/7k/6pp/2P4P/4Q1P1/4K3/8 w - - ; t3 48 t1 1").Keys(),
            (std::set<std::string>{"e3g5", "e3b6", "e3e6"}));
  // No kings, a pawn on the eighth rank, an illegal move: answered with started and finished only.
  for (const std::string& request : {std::string("8/8/8/8/8/8/8/8 w - - ; mate 1"),
                                     std::string("P3k3/8/8/8/8/8/8/4K3 w - - ; mate 1"),
                                     std::string("4k3/8/8/8/8/8/8/4K3 w - - ; mate 1 moves e1e3")}) {
    const Answers a = Search(request);
    EXPECT_EQ(a.records, (std::vector<std::string>{"coded 5 (search started)", "coded 6 (search finished)"})) << request;
  }
}

}  // namespace
}  // namespace kestrin::test
