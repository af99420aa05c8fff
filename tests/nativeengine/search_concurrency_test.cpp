// The search while other threads look on, as the library's threads do: a reader that loads the
// fields the service thread reads (the records' move, bestMove, best, alpha, beta and side, the
// move path) while the search writes them, and a host thread whose stop (SearchMode 1) ends the
// search. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core_fixture.h"
#include "nativeengine/ply_stack.h"
#include "nativeengine/search.h"
#include "nativeengine/search_state.h"
#include "search_walk.h"

namespace zeltomax {
namespace {

template <class T>
T Peek(const T& value) {
  return std::atomic_ref<T>(const_cast<T&>(value)).load(std::memory_order_relaxed);
}

TEST(SearchConcurrency, TheServiceThreadsFieldsAreReadWhileTheSearchWritesAndAStopEndsIt) {
  test::Root("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
  zeltomax_tool::ClearSearchTables();
  zeltomax_tool::BeginSearch();
  const PlyRecord* root = MainSearchContext.root;

  std::atomic<bool> done{false};
  std::atomic<std::uint64_t> reads{0};
  std::thread reader([&] {
    std::uint64_t sum = 0;
    while (!done.load()) {
      for (int ply = 1; ply < 60; ++ply) {
        const PlyRecord& record = root[ply];
        sum += Peek(record.move) + Peek(record.bestMove) + static_cast<std::uint32_t>(Peek(record.best)) +
               static_cast<std::uint32_t>(Peek(record.alpha)) + static_cast<std::uint32_t>(Peek(record.beta)) +
               Peek(record.side);
        sum += Peek(MainSearchContext.movePath[ply]);
      }
      reads.fetch_add(1);
    }
    EXPECT_NE(sum, 1u);  // keeps the loads
  });
  std::thread host([&] {
    while (reads.load() < 20) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SearchMode.store(MODE_ABORT);
  });
  // Far deeper than the stop lets it go.
  const zeltomax_tool::SearchResult result = zeltomax_tool::SearchIterations(40);
  host.join();
  done.store(true);
  reader.join();
  SearchMode.store(MODE_NO_LIMIT);
  EXPECT_TRUE(result.aborted);
  EXPECT_GT(reads.load(), 0u);
}

}  // namespace
}  // namespace zeltomax
