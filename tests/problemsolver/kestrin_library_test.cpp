// The solver's side of the native interface in-process: the request's problem flags and
// length, option values from the host, and a search thread that cannot start.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <vector>

#include "answer_code_host.h"
#include "engineapi/answer_records.h"
#include "engineapi/archive.h"
#include "engineapi/engine_library.h"
#include "engineapi/option_list.h"
#include "engineapi/request_handler.h"
#include "platform/thread.h"
#include "problemsolver/solver_control.h"
#include "problemsolver/solver_driver.h"
#include "problemsolver/solver_options.h"
#include "problemsolver/solver_session.h"
#include "solver_fixture.h"
#include "watchdog.h"

namespace kestrin::test {
namespace {

using namespace engineapi;

TEST(KestrinLibraryTest, ProblemFlagsAndLengthFromTheTimeControl) {
  struct Case {
    std::int32_t flags, n;
    ProblemSpec expected;
  };
  const Case cases[] = {
      {0x10, 3, {1, 4, 0x80}},          // mate in two: odd depths up to 3
      {0x90, 3, {4, 4, 0x80}},          // the variant flag gives kind 4
      {0x30, 1, {1, 2, 0x80}},          // direct mate wins over selfmate
      {0x20, 3, {2, 5, 0}},             // selfmate in two: even depths up to 4
      {0x20, 40, {2, 42, 0}},
      {0xa0, 3, {5, 5, 0}},
      {0x40, 3, {3, 5, 0}},
      {0xc0, 1, {6, 3, 0}},
      {0x10, 70, {1, 64, 0x80}},        // at most 64 plies
      {0x00, 5, {4, 64, 0x80}},         // no kind: a direct mate as deep as it goes
      {0x10, INT_MAX, {1, 64, 0x80}},   // no overflow from the host's length
      {0x40, -7, {3, 0, 0}},            // a negative length searches nothing
  };
  for (const Case& c : cases) {
    TimeControl time;
    time.values[3] = c.flags;
    time.values[1] = c.n;
    const ProblemSpec p = DecodeProblem(time);
    EXPECT_EQ(p.kind, c.expected.kind) << c.flags << " " << c.n;
    EXPECT_EQ(p.limit, c.expected.limit) << c.flags << " " << c.n;
    EXPECT_EQ(p.captureOrderMask, c.expected.captureOrderMask) << c.flags << " " << c.n;
  }
}

using Capture = engineapi::test::AnswerCodeHost;
using CodeOnly = engineapi::test::CodeCommand;

void Send(std::initializer_list<const MessageRecord*> commands) { engineapi::test::SendCommands(commands); }

// A direct mate in `moves` as a host sends it.
SearchRequest DirectMate(const char* fen, int moves) {
  SearchRequest request;
  const SolverSetup setup = SetupFromFen(fen);
  request.position.position.flags = PositionRecord::HAS_POSITION;
  std::copy(std::begin(setup.board), std::end(setup.board), request.position.position.board.begin());
  request.time.values[3] = 0x10;
  request.time.values[1] = 2 * moves - 1;
  return request;
}

SearchRequest MateInOne() { return DirectMate("8/5R2/7k/6pp/2P4P/4Q1P1/4K3/8 w - - 0 59", 1); }

class KestrinLibraryHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    DeclareSolverOptions();
    DllMainHandler(KestrinLibrary(), PROCESS_ATTACH);
    GuiSettings open;
    open.connection.callback.address = reinterpret_cast<std::uintptr_t>(&Capture::Callback);
    Send({&open});
    ASSERT_FALSE(Capture::Instance().Until(ANSWER_OPENED).empty());
  }
  static void TearDownTestSuite() {
    const CodeOnly close(CMD_CLOSE);
    Send({&close});
    Capture::Instance().Until(ANSWER_CLOSED);
    platform::join_started_threads();
  }
};

// A host that sends the next search from inside its callback, on receiving "search
// finished", as hosts do.
std::atomic<bool> searchOnFinish{false};

std::int32_t NextSearchOnFinish(std::int32_t context, BytePair* block) {
  Capture::Callback(context, block);
  // {length, count, {length, code, ...}}: the code of the message's first record.
  std::int32_t code = 0;
  if (block->length >= 16) std::memcpy(&code, static_cast<const std::uint8_t*>(block->data) + 12, 4);
  if (code == ANSWER_SEARCH_FINISHED && searchOnFinish.exchange(false)) {
    platform::set_thread_start_failure(true);
    engineapi::test::SendFromCallback(MateInOne());
    platform::set_thread_start_failure(false);
  }
  return 0;
}

// A search whose thread cannot start, sent from the host's thread or from inside the callback
// that hands over the last "search finished": nothing answers it on that thread (inside the
// callback the channel is still held), and nothing is left busy.
TEST_F(KestrinLibraryHostTest, ASearchThreadThatCannotStartLeavesNothingBusy) {
  const SearchRequest request = MateInOne();
  for (const bool fromCallback : {false, true}) {
    {
      zelto::test::Watchdog watchdog("a search that cannot start", std::chrono::seconds(20));
      if (fromCallback) {
        LibraryChannel().InstallCallback({reinterpret_cast<std::uintptr_t>(&NextSearchOnFinish), 0});
        searchOnFinish = true;
        Send({&request});
        Capture::Instance().Until(ANSWER_SEARCH_FINISHED);
      } else {
        platform::set_thread_start_failure(true);
        Send({&request});
        platform::set_thread_start_failure(false);
      }
      platform::join_started_threads();
    }
    LibraryChannel().InstallCallback({reinterpret_cast<std::uintptr_t>(&Capture::Callback), 0});
    EXPECT_FALSE(searchOnFinish.load());
    EXPECT_EQ(platform::read_word(SearchBusy), 0) << "from the callback: " << fromCallback;
    Send({&request});
    const std::vector<std::int32_t> codes = Capture::Instance().Until(ANSWER_SEARCH_FINISHED);
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(codes.front(), ANSWER_SEARCH_STARTED) << "nothing came before the next search's answers";
    EXPECT_NE(std::find(codes.begin(), codes.end(), 14), codes.end()) << "no solution line";
  }
}

// A close whose thread cannot start for want of memory is dropped without an answer, as one the
// system refused, and leaves the command slot free: the next close and open are answered.
TEST_F(KestrinLibraryHostTest, ACommandThreadThatThrowsAtItsStartLeavesTheSlotFree) {
  const CodeOnly close(CMD_CLOSE);
  platform::throw_next_thread_starts(1);
  Send({&close});
  platform::throw_next_thread_starts(0);
  platform::join_started_threads();
  EXPECT_EQ(platform::read_word(CommandThreadBusy), 0);
  EXPECT_TRUE(Capture::Instance().QuietFor(std::chrono::milliseconds(50))) << "no answer";
  Send({&close});
  EXPECT_EQ(Capture::Instance().Until(ANSWER_CLOSED), std::vector<std::int32_t>{ANSWER_CLOSED});
  GuiSettings open;
  open.connection.callback.address = reinterpret_cast<std::uintptr_t>(&Capture::Callback);
  Send({&open});
  EXPECT_EQ(Capture::Instance().Until(ANSWER_OPENED), std::vector<std::int32_t>{ANSWER_OPENED});
}

// The spin values a host sends for the heuristic search are used as sent below their
// minimum: a threat depth of 0 (or less) switches the threat search off, and 0 or 1 free
// squares is a stricter flight limit than 2. Above the maximum they are cut to it.
TEST_F(KestrinLibraryHostTest, SpinValuesMeanWhatTheySayBelowTheirRange) {
  // Mate in two whose key leaves the king two flights; mate in three whose keys are quiet king
  // moves that threaten no mate in one.
  const char* flights = "R2R4/5k2/5p1p/5N2/6P1/P4K1P/6P1/8 w - - 1 61";
  const char* quietKeys = "1Q6/8/k6p/4K2P/8/8/8/8 w - - 1 72";
  struct Case {
    const char* fen;
    int moves;
    std::int32_t kingSquares, threatDepth;
    std::int32_t readKingSquares, readThreatDepth;
    std::size_t solutions;
  };
  const Case cases[] = {
      {flights, 2, 2, 2, 2, 2, 1},
      {flights, 2, 1, 2, 1, 2, 0},
      {flights, 2, 0, 2, 0, 2, 0},
      {flights, 2, -40, 2, -40, 2, 0},
      {flights, 2, 100, 2, 8, 2, 1},
      {quietKeys, 3, 8, 1, 8, 1, 0},
      {quietKeys, 3, 8, 0, 8, 0, 3},
      {quietKeys, 3, 8, -3, 8, -3, 3},
      {quietKeys, 3, 8, INT_MAX, 8, 9, 3},
  };
  for (const Case& c : cases) {
    OptionValues values;
    values.options.Add(std::make_unique<CheckOption>(HeuristicSearchName(), false));
    values.options.Options().back()->SetBool(true);
    values.options.Add(std::make_unique<SpinOption>(KingSquaresName(), 2, 2, 8));
    values.options.Options().back()->SetInt(c.kingSquares);
    values.options.Add(std::make_unique<SpinOption>(ThreatDepthName(), 2, 2, 9));
    values.options.Options().back()->SetInt(c.threatDepth);
    Send({&values});
    ReadSolverOptions();
    EXPECT_EQ(UseHeuristic, 1);
    EXPECT_EQ(KingSquaresLimit, c.readKingSquares) << c.kingSquares;
    EXPECT_EQ(ThreatDepth, c.readThreatDepth) << c.threatDepth;
    const SearchRequest request = DirectMate(c.fen, c.moves);
    Send({&request});
    const std::vector<std::int32_t> codes = Capture::Instance().Until(ANSWER_SEARCH_FINISHED);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(static_cast<std::size_t>(std::count(codes.begin(), codes.end(), 14)), c.solutions)
        << c.fen << " king squares " << c.kingSquares << " threat depth " << c.threatDepth;
  }
  // A command 11 that names no option of ours brings the defaults back.
  OptionValues none;
  none.options.Add(std::make_unique<CheckOption>("Ponder", true));
  Send({&none});
  ReadSolverOptions();
  EXPECT_EQ(UseHeuristic, 0);
  EXPECT_EQ(KingSquaresLimit, 2);
  EXPECT_EQ(ThreatDepth, 2);
}

}  // namespace
}  // namespace kestrin::test
