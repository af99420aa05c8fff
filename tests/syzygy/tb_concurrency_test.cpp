// Search threads probe at once: the first probes of every table race to set it up.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "syzygy/tbprobe.h"
#include "tb_test_support.h"

namespace zelto {
namespace {

TEST(TbConcurrency, ThreadsShareTheLazySetUp) {
  std::vector<std::pair<std::string, int>> rows;
  std::ifstream in(test::syzygy_dir() + "/expected.tsv");
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string fen;
    int wdl;
    std::getline(fields, fen, '\t');
    fields >> wdl;
    rows.emplace_back(fen, wdl);
  }
  ASSERT_FALSE(rows.empty());
  test::load_tables(test::syzygy_dir());

  constexpr int THREADS = 4;
  int wrong[THREADS] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&rows, &wrong, t] {
      HistoryTables history;
      Position pos;
      // Two threads start at the front and two in the middle: they race for the same
      // tables, and set-ups of different tables overlap too.
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& [fen, expected] = rows[(i + (t / 2) * rows.size() / 2) % rows.size()];
        pos.setFen(fen);
        int success = 0;
        wrong[t] += probe_wdl(pos, history, &success) != expected || success == 0;
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < THREADS; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace zelto
