#include "problemsolver/mate_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "problemsolver/solver_board.h"
#include "problemsolver/solver_control.h"
#include "solver_fixture.h"

namespace kestrin::test {
namespace {

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(MateSearchTest, DirectMatesOfTheCollectionReportExactlyTheirKeys) {
  for (const Problem& p : LoadProblems()) {
    if (p.kind != "#") continue;
    auto t0 = std::chrono::steady_clock::now();
    const SolveReport r = Solve(p.fen, Kind::Direct, p.moves);
    auto t1 = std::chrono::steady_clock::now();
    EXPECT_EQ(r.Keys(), Sorted(p.solutions)) << p.fen;
    EXPECT_EQ(r.solutions.size(), p.solutions.size()) << p.fen;
    for (const Solution& s : r.solutions) EXPECT_EQ(s.distance, p.moves) << p.fen;
    const SolveReport h = Solve(p.fen, Kind::Direct, p.moves, {.heuristic = true});
    auto t2 = std::chrono::steady_clock::now();
    std::printf("#%d %lld ms plain %lld ms heuristic, %zu of %zu found  %s\n", p.moves,
      (long long)std::chrono::duration_cast<std::chrono::milliseconds>(t1 - t0).count(),
      (long long)std::chrono::duration_cast<std::chrono::milliseconds>(t2 - t1).count(), h.Keys().size(), p.solutions.size(), p.fen.c_str());
    for (const std::string& k : h.Keys()) EXPECT_NE(std::find(p.solutions.begin(), p.solutions.end(), k), p.solutions.end()) << p.fen;
    for (const Solution& s : h.solutions) EXPECT_EQ(s.distance, p.moves) << p.fen;
  }
}

}  // namespace
}  // namespace kestrin::test
