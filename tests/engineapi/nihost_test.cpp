// The framework as a host sees it: nihost loads the stub engine library and drives it
// through `Engine` and `CommandEntry`, with nihost's own reader and writer of the wire format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "process_harness.h"

namespace {

using namespace std::chrono_literals;
using zelto::test::ProcessHarness;

std::vector<std::string> stub_libraries() {
  std::vector<std::string> paths = {STUB_SOLVER_PATH};
#ifdef STUB_ENGINE_PATH
  paths.push_back(STUB_ENGINE_PATH);
#endif
  return paths;
}

class NihostTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    host_ = std::make_unique<ProcessHarness>(NIHOST_PATH, std::vector<std::string>{GetParam()});
    ASSERT_TRUE(host_->waitFor("loaded .*")) << "nihost did not load the library";
  }
  void TearDown() override {
    host_->send("quit");
    EXPECT_EQ(host_->waitExit(20s), 0);
  }
  // Sends a command and waits for a line matching `pattern`.
  bool Expect(const std::string& command, const std::string& pattern) {
    host_->send(command);
    return host_->waitFor(pattern).has_value();
  }
  bool Next(const std::string& pattern) { return host_->waitFor(pattern).has_value(); }
  // Answers go to the callback that the open command installs.
  bool Open() { return Expect("open", R"(coded 2 \(opened\))"); }
  bool Wide() const { return GetParam() == STUB_SOLVER_PATH; }

  std::unique_ptr<ProcessHarness> host_;
};

TEST_P(NihostTest, DescribesTheLibraryAndItsOptions) {
  host_->send("describe");
  const auto lines = host_->readUntil("records: .*");
  ASSERT_FALSE(lines.empty());
  const std::vector<std::string> expected = {
      "author: Zelto team",
      "name: Zelto Stub",
      "credits: answers for the framework's tests",
      "country: NED",
      "word0: 0x0",
      Wide() ? "word1: 0xf000000" : "word1: 0x0",
      Wide() ? "word2: 0xc5f" : "word2: 0x3dd5b",
      "word3: 0x1",
      "word4: 0x0",
      "word5: 0x0",
      Wide() ? "values: 1 0 2500 0 0 0" : "values: 1 0 2750 102 103 104",
      Wide() ? "callback: 8-byte address, context 0" : "callback: 4-byte address, context 0",
      "options: \"Zelto Stub\" 3",
      "option check 1 \"Echo flag\" default 0 value 0",
      "option spin 2 \"Echo level\" default 3 value 3 min 0 max 10",
      "option combo 4 \"Echo mode\" default 0 value 0 choices \"quiet\" \"loud\"",
      "records: 0",
  };
  EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(expected.size()), lines.end()), expected);
}

TEST_P(NihostTest, OpenCloseAndTheInUseFlag) {
  ASSERT_TRUE(Expect("open 1024", R"(coded 2 \(opened\))"));
  ASSERT_TRUE(Expect("describe", "word0: 0x1"));
  ASSERT_TRUE(Expect("open", "status status=8 detail=0( .*)?")) << "already in use";
  ASSERT_TRUE(Next(R"(coded 2 \(opened\))"));
  ASSERT_TRUE(Expect("hash 4096", "status status=103 detail=4096( .*)?"));
  ASSERT_TRUE(Next(R"(coded 4 \(hash size done\))"));
  ASSERT_TRUE(Expect("close", R"(coded 3 \(closed\))"));
  ASSERT_TRUE(Expect("describe", "word0: 0x0"));
}

TEST_P(NihostTest, ACommandWhileACommandThreadRunsIsDropped) {
  // A first open and close install the callback, so that the held open's echo is seen.
  ASSERT_TRUE(Open());
  ASSERT_TRUE(Expect("close", R"(coded 3 \(closed\))"));
  ASSERT_TRUE(Expect("wait 2", "got 2"));
  ASSERT_TRUE(Expect("wait 3", "got 3"));
  ASSERT_TRUE(Expect("open 0 hold", "sent open"));
  ASSERT_TRUE(Expect("open", "sent open"));
  ASSERT_TRUE(Expect("close", "sent close"));
  ASSERT_TRUE(Expect("cmd12", "status status=112 detail=0( .*)?"));
  ASSERT_TRUE(Expect("wait 2", "got 2"));
  host_->send("wait 3 300");
  ASSERT_TRUE(Next("timeout waiting for 3")) << "the close was dropped";
  host_->send("wait 2 300");
  ASSERT_TRUE(Next("timeout waiting for 2")) << "the second open was dropped without an answer";
}

TEST_P(NihostTest, RunsTwoCommandsOfAMessageInOrder) {
  ASSERT_TRUE(Open());
  host_->send("batch value 1 | value 2 | value 3");
  // The echoes come in the order the handlers ran, from the library's thread: before or after
  // nihost has printed that the message is sent.
  const std::vector<std::string> lines = host_->readUntil("status status=109 detail=2( .*)?");
  ASSERT_FALSE(lines.empty());
  const std::regex first("status status=109 detail=1( .*)?");
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return std::regex_match(line, first); }))
      << "the first command's echo before the second's";
  if (std::find(lines.begin(), lines.end(), "sent batch") == lines.end()) {
    ASSERT_TRUE(Next("sent batch"));
  }
  EXPECT_TRUE(host_->silentFor(300ms)) << "the third command is not read";

  // Stop after search in one message: the stop comes second, so it ends the search that the
  // first started long before its 8 seconds are up.
  host_->send("batch search 8/8/8/8/8/8/8/K6k w - - ; time 8000 | stop");
  ASSERT_TRUE(Expect("wait 6 4000", "got 6"));
}

TEST_P(NihostTest, SearchEchoesItsRequest) {
  ASSERT_TRUE(Open());
  host_->send("search 8/8/8/8/8/8/8/K6k b - - ; depth 7 moves a1a2 h1h2");
  ASSERT_TRUE(Next(R"(coded 5 \(search started\))"));
  ASSERT_TRUE(Next("answer 2 records"));
  ASSERT_TRUE(Next("progress depth=7 second=2 seldepth=2"));
  ASSERT_TRUE(Next("currentmove number=1 count=1 move=a1a2"));
  ASSERT_TRUE(Next("lines 14 n=1"));
  ASSERT_TRUE(Next("  line 13 moves a1a2 h1h2 time ms=0 score value=1 kind=1 third=0( wins=0 draws=0 losses=0)? "
                   "progress depth=7 second=2 seldepth=2 statistics nodes=0 nps=0 tbhits=0 fourth=0"));
  ASSERT_TRUE(Next(R"(coded 6 \(search finished\))"));
}

TEST_P(NihostTest, OptionValuesReachTheNextDescription) {
  ASSERT_TRUE(Open());
  ASSERT_TRUE(Expect("option Echo level=7", "status status=111 detail=1( .*)?"));
  ASSERT_TRUE(Expect("describe", "option spin 2 \"Echo level\" default 3 value 7 min 0 max 10"));
  ASSERT_TRUE(Expect("option Echo mode=1", "status status=111 detail=1( .*)?"));
  ASSERT_TRUE(Expect("describe", "option combo 4 \"Echo mode\" default 0 value 1 .*"));
}

TEST_P(NihostTest, MalformedMessagesAndFailingHandlersAreSurvived) {
  ASSERT_TRUE(Open());
  const char* const garbage[] = {
      "send 0c000000 7fffffff",                            // a count of commands and none follow
      "send ffffffff 01000000",                             // a negative message length
      "send 08000000 01000000 ffffff7f",                   // a command longer than the message
      "send 10000000 01000000 08000000 04000000 ffffff7f", // a search whose chunk is cut
      "send 01",                                            // less than a length word
      "send 14000000 01000000 0c000000 0b000000 00000000 ffffff7f",  // an option list of 2^31 entries
  };
  for (const char* message : garbage) ASSERT_TRUE(Expect(message, "sent raw")) << message;
  ASSERT_TRUE(Expect("cmd13", "status status=0 detail=2( .*)?")) << "a handler's exception becomes a status";
  ASSERT_TRUE(Expect("describe", "name: Zelto Stub")) << "the library still answers";
}

// The unload stops the search and waits for its thread: the module goes only once the thread has
// left its code (a thread left in it would bring the host down once its search time is up), and
// from the moment the unload begins the host hears nothing, not even the stopped search's 6.
TEST_P(NihostTest, UnloadWaitsForTheLibrarysThreads) {
  ASSERT_TRUE(Open());
  ASSERT_TRUE(Expect("search 8/8/8/8/8/8/8/K6k w - - ; time 400", R"(coded 5 \(search started\))"));
  host_->send("unload");
  const auto lines = host_->readUntil("unloaded.*");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "unloaded") << "the module is gone";
  for (const std::string& line : lines) EXPECT_EQ(line.rfind("coded ", 0), std::string::npos) << line;
  EXPECT_TRUE(host_->silentFor(600ms));
  EXPECT_TRUE(Expect("load", "loaded .*")) << "the host outlived the search's time";
}

INSTANTIATE_TEST_SUITE_P(StubLibraries, NihostTest, ::testing::ValuesIn(stub_libraries()),
                         [](const auto& info) { return info.index == 0 ? std::string("Solver") : std::string("ChessEngine"); });

TEST(EngineLibraryExports, OnlyEngine) {
  for (const std::string& path : stub_libraries()) {
    const std::string command = "nm -D --defined-only '" + path + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    std::set<std::string> exported;
    char line[512];
    while (std::fgets(line, sizeof line, pipe.get())) {
      std::string text(line);
      const std::size_t space = text.find_last_of(' ');
      std::string name = text.substr(space + 1);
      name.erase(name.find_last_not_of("\n") + 1);
      const char type = text.size() > space - 1 ? text[space - 1] : ' ';
      if (type != 'A') exported.insert(name);  // 'A': version nodes, not symbols
    }
    EXPECT_EQ(exported, std::set<std::string>{"Engine"}) << path;
  }
}

}  // namespace
