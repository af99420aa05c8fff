// A host may end its process at any point with a library still loaded, as many hosts do:
// nihost ends with `exit CODE` and no dlclose. The process must end with the host's own
// code: a crash, a hang or a sanitizer report all show up as another code or a time-out.
// Unloading and loading again must stay as clean.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "process_harness.h"

namespace {

using namespace std::chrono_literals;
using zelto::test::ProcessHarness;

struct Library {
  const char* name;
  const char* path;
  const char* longSearch;  // a search that runs for seconds unless stopped
};
void PrintTo(const Library& library, std::ostream* out) { *out << library.name; }

std::vector<Library> libraries() {
  std::vector<Library> list = {{"StubSolver", STUB_SOLVER_PATH, "search 8/8/8/8/8/8/8/K6k w - - ; time 8000"}};
#ifdef STUB_ENGINE_PATH
  list.push_back({"StubEngine", STUB_ENGINE_PATH, "search 8/8/8/8/8/8/8/K6k w - - ; time 8000"});
#endif
#ifdef ZELTOMAX_PATH
  list.push_back({"Zeltomax", ZELTOMAX_PATH, "search rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - ; time 8000"});
#endif
#ifdef KESTRIN_PATH
  list.push_back({"Kestrin", KESTRIN_PATH, "search rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - ; helpmate 8"});
#endif
  return list;
}

constexpr int HOST_CODE = 7;

class HostExitTest : public ::testing::TestWithParam<Library> {
 protected:
  void SetUp() override {
    host_ = std::make_unique<ProcessHarness>(NIHOST_PATH, std::vector<std::string>{GetParam().path});
    ASSERT_TRUE(host_->waitFor("loaded .*")) << "nihost did not load the library";
  }
  void Expect(const std::string& command, const std::string& pattern) {
    host_->send(command);
    ASSERT_TRUE(host_->waitFor(pattern)) << command;
  }
  void Open() { Expect("open", R"(coded 2 \(opened\))"); }
  void StartLongSearch() { Expect(GetParam().longSearch, R"(coded 5 \(search started\))"); }
  // Sends `command`, reads the output to its end and returns the exit code; `took` is the
  // time from the command to the end of the output.
  int EndWith(const std::string& command, std::chrono::milliseconds* took = nullptr) {
    const auto sent = std::chrono::steady_clock::now();
    host_->send(command);
    while (host_->readLine(20s)) {
    }
    if (took) *took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    return host_->waitExit(20s);
  }

  std::unique_ptr<ProcessHarness> host_;
};

TEST_P(HostExitTest, ExitBeforeOpen) { EXPECT_EQ(EndWith("exit 7"), HOST_CODE); }

TEST_P(HostExitTest, ExitAfterCloseWithoutUnloading) {
  Open();
  Expect("close", R"(coded 3 \(closed\))");
  EXPECT_EQ(EndWith("exit 7"), HOST_CODE);
}

TEST_P(HostExitTest, ExitWhileOpen) {
  Open();
  EXPECT_EQ(EndWith("exit 7"), HOST_CODE);
}

// The search is asked to stop and ends at once; the exit does not wait for its seconds.
TEST_P(HostExitTest, ExitDuringASearch) {
  Open();
  StartLongSearch();
  std::chrono::milliseconds took{};
  EXPECT_EQ(EndWith("exit 7", &took), HOST_CODE);
  EXPECT_LT(took, 1500ms);
}

TEST_P(HostExitTest, UnloadAndLoadAgain) {
  for (int round = 0; round < 2; ++round) {
    Open();
    Expect("close", R"(coded 3 \(closed\))");
    Expect("unload", "unloaded");
    Expect("load", "loaded .*");
  }
  Expect("describe", "word0: 0x0");
  Open();
  StartLongSearch();
  EXPECT_EQ(EndWith("quit"), 0) << "unload during a search";
}

// An unload while the open is still at work returns (the open's thread asks nothing of the loader,
// whose lock the unload holds while it waits for that thread), and nothing of the open reaches the
// host once the unload has returned. Loaded again, the library opens as before.
TEST_P(HostExitTest, UnloadWhileTheOpenIsUnderWay) {
  for (const char* pause : {"", "sleep 50"}) {
    host_->send("open");
    if (*pause != '\0') host_->send(pause);
    Expect("unload", "unloaded");
    EXPECT_TRUE(host_->silentFor(200ms)) << "after the unload, with " << (*pause ? pause : "no pause");
    Expect("load", "loaded .*");
  }
  Open();
  EXPECT_EQ(EndWith("quit"), 0);
}

TEST_P(HostExitTest, ExitAfterUnloading) {
  Open();
  Expect("unload", "unloaded");
  EXPECT_EQ(EndWith("exit 7"), HOST_CODE);
}

INSTANTIATE_TEST_SUITE_P(Libraries, HostExitTest, ::testing::ValuesIn(libraries()),
                         [](const auto& info) { return std::string(info.param.name); });

// A thread that does not hear the stop (the stub's deaf search) is given up after the
// library's bounded wait: the exit is late but comes, with the host's code, and the search's
// own end is not waited for.
TEST(HostExit, AThreadThatDoesNotStopDelaysTheExitOnlyBriefly) {
  // The host ends with the deaf thread still running. A sanitized build's exit-time leak check
  // stops that thread and scans its thread-local blocks, and this toolchain's runtime misjudges
  // the bounds of such a block when it lies 16 bytes past a page boundary: the check itself
  // then crashes, as the heap's layout happens to fall on a busy machine. So this host runs
  // without it; the other exits keep it.
  ProcessHarness host(NIHOST_PATH, {STUB_SOLVER_PATH}, {}, {zelto::test::without_exit_leak_check()});
  ASSERT_TRUE(host.waitFor("loaded .*"));
  host.send("open");
  ASSERT_TRUE(host.waitFor(R"(coded 2 \(opened\))"));
  host.send("search 8/8/8/8/8/8/8/K6k w - - ; t3 256 time 8000");
  ASSERT_TRUE(host.waitFor(R"(coded 5 \(search started\))"));
  const std::size_t before = host.transcript().size();
  const auto sent = std::chrono::steady_clock::now();
  host.send("exit 7");
  while (host.readLine(20s)) {
  }
  const auto took = std::chrono::steady_clock::now() - sent;
  EXPECT_EQ(host.waitExit(20s), HOST_CODE);
  const std::vector<std::string>& lines = host.transcript();
  const auto afterExit = lines.begin() + static_cast<std::ptrdiff_t>(before);
  EXPECT_EQ(std::count(afterExit, lines.end(), "coded 6 (search finished)"), 0) << "the 8-second search was waited for";
  EXPECT_LT(took, 5s) << "the exit waited well beyond the library's 2-second wait for its threads";
}

}  // namespace
