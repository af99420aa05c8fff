// Helper threads over the shared table, run under ThreadSanitizer in the tsan preset: the
// hand-over of each search, the stop, the ponder wait and changing the thread count.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "chess/move_text.h"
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

}  // namespace
}  // namespace zelto
