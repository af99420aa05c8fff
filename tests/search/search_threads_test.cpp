// Helper threads over the shared table, run under ThreadSanitizer in the tsan preset: the
// hand-over of each search, the stop, the ponder wait and changing the thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "chess/move_text.h"
#include "chess_tables.h"
#include "platform/aligned_memory.h"
#include "platform/thread.h"
#include "search/helper_thread.h"
#include "search_fixture.h"

namespace zelto {
namespace {

using namespace std::chrono_literals;
using test::SearchEngine;

const char* const MIDDLEGAME = "r2q1rk1/pp1nbppp/2p1pn2/3p4/2PP1B2/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 9";

int count_bestmoves(const std::vector<std::string>& lines) {
  int n = 0;
  for (const std::string& line : lines) n += !test::bestmove_of(line).empty();
  return n;
}

TEST(HelperThreads, SearchesStopAndResizeCleanly) {
  SearchEngine engine;
  for (int threads : {4, 2, 3}) {
    engine.searcher->setThreads(threads);
    ASSERT_TRUE(engine.setPosition(MIDDLEGAME, {"a2a3"}));
    engine.resetLimits();
    engine.limits.depth = 7;
    const auto lines = engine.go();
    ASSERT_EQ(count_bestmoves(lines), 1) << threads;
    EXPECT_NE(parse_legal_move(engine.position, test::bestmove_of(lines.back())), MOVE_NONE);
  }

  // An infinite search ends on the stop from another thread, with one bestmove.
  engine.resetLimits();
  engine.limits.infinite = 1;
  engine.signals.bStop.exchange(false);
  test::OutputCapture capture;
  auto done = std::async(std::launch::async, [&] { engine.searcher->think(); });
  std::this_thread::sleep_for(300ms);
  engine.stop();
  ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(count_bestmoves(capture.lines()), 1);
}

TEST(HelperThreads, EveryThreadEmptiesItsHistoriesOnlyForAPositionWithoutMoves) {
  SearchEngine engine;
  engine.searcher->setThreads(3);
  std::vector<Searcher*> searchers{engine.searcher.get()};
  for (HelperThread* h : engine.searcher->helpers) searchers.push_back(h->searcher.get());
  // A slot that no search writes: piece code 7 stands for no man.
  constexpr int UNUSED_KEY = history_key(7, 0);

  struct Case {
    std::vector<std::string> moves;
    std::int32_t kept;
  };
  const Case cases[] = {{{"a2a3"}, 55}, {{}, 0}};
  for (const Case& c : cases) {
    // Written as a search writes them: the tables are marked as written.
    for (Searcher* s : searchers) {
      (*s->mainHistory[0])[UNUSED_KEY] = 55;
      s->historyWritten = true;
    }
    ASSERT_TRUE(engine.setPosition(MIDDLEGAME, c.moves));
    engine.resetLimits();
    engine.limits.depth = 4;
    ASSERT_EQ(count_bestmoves(engine.go()), 1);
    for (std::size_t i = 0; i < searchers.size(); ++i)
      EXPECT_EQ((*searchers[i]->mainHistory[0])[UNUSED_KEY], c.kept) << "thread " << i << ", moves " << c.moves.size();
  }
}

TEST(HelperThreads, PonderWaitEndsOnPonderhitWhileHelpersSearch) {
  SearchEngine engine;
  engine.searcher->setThreads(3);
  ASSERT_TRUE(engine.setPosition(MIDDLEGAME));
  engine.limits.depth = 3;
  engine.signals.ponder.exchange(true);
  test::OutputCapture capture;
  auto done = std::async(std::launch::async, [&] { engine.searcher->think(); });
  for (int i = 0; i < 3000 && !engine.signals.bStopOnPonderhit.load(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(engine.signals.bStopOnPonderhit.load());
  // The ponderhit finds the stop wanted and ends the search.
  engine.ponderhit();
  ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(count_bestmoves(capture.lines()), 1);
}

// Helper starts on a loaded machine: a start refused once, or once out of memory, is made again
// and every helper asked for searches; starts that keep failing leave the helpers that started,
// which search, and a later call starts the rest.
TEST(HelperThreads, AHelperThatCannotStartLeavesTheOthersSearching) {
  SearchEngine engine;
  struct Case {
    const char* what;
    int before, asked;
    int refused, thrown;  // the next starts that fail
    int helpers;          // helpers afterwards
  };
  const Case cases[] = {
      {"one refusal", 1, 4, 1, 0, 3},
      {"one std::bad_alloc", 1, 4, 0, 1, 3},
      {"refusals from the second helper on", 2, 4, 1000, 0, 1},
      {"std::bad_alloc from the first helper on", 1, 3, 0, 1000, 0},
  };
  for (const Case& c : cases) {
    engine.searcher->setThreads(c.before);
    platform::fail_next_thread_starts(c.refused);
    platform::throw_next_thread_starts(c.thrown);
    engine.searcher->setThreads(c.asked);
    platform::fail_next_thread_starts(0);
    platform::throw_next_thread_starts(0);
    ASSERT_EQ(engine.searcher->helperCount, c.helpers) << c.what;
    ASSERT_EQ(engine.searcher->helpers.size(), static_cast<std::size_t>(c.helpers)) << c.what;
    for (int i = 0; i < c.helpers; ++i) EXPECT_EQ(engine.searcher->helpers[i]->index, i) << c.what;

    ASSERT_TRUE(engine.setPosition(MIDDLEGAME, {"a2a3"}));
    engine.resetLimits();
    engine.limits.depth = 5;
    EXPECT_EQ(count_bestmoves(engine.go()), 1) << c.what;
    engine.searcher->setThreads(c.asked);
    EXPECT_EQ(engine.searcher->helperCount, c.asked - 1) << c.what << ": the rest start once the system lets them";
    engine.searcher->setThreads(1);
  }
}

void* failing_allocator(std::size_t) { return nullptr; }

// A helper takes the root with the game's records, or, when memory for them cannot be had,
// the root's record alone; either way it searches the same position.
TEST(HelperThreads, HelperPositionHoldsTheGameOrTheRootAlone) {
  test::init_chess_tables();
  Position root;
  const std::size_t moves = 3000;
  ASSERT_TRUE(root.reserveStates(moves));
  const char* const shuffle[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
  for (std::size_t i = 0; i < moves; ++i) root.doMove(parse_legal_move(root, shuffle[i % 4]), false);
  for (const bool memory : {true, false}) {
    Position helper;
    const platform::RawAllocator previous = platform::set_raw_allocator(memory ? nullptr : failing_allocator);
    copy_root_position(root, helper);
    platform::set_raw_allocator(previous);
    const std::ptrdiff_t kept = memory ? static_cast<std::ptrdiff_t>(moves) : 0;
    ASSERT_EQ(helper.state - helper.stateBase, kept) << memory;
    for (std::ptrdiff_t k = 0; k <= kept; ++k) ASSERT_EQ((helper.state - k)->key, (root.state - k)->key) << k;
    EXPECT_EQ(helper.state->rule50, static_cast<int>(moves));
    EXPECT_TRUE(std::equal(std::begin(root.board), std::end(root.board), std::begin(helper.board)));
    EXPECT_EQ(helper.sideToMove, root.sideToMove);
  }
}

}  // namespace
}  // namespace zelto
