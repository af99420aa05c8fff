// The Nalimov-format index members of the five-man classes against nalimov_gen's reference
// index over random legal positions (en-passant positions included), with the time per
// index of each. One line per class; the exit code is 1 on any disagreement.
//   tbindex_bench [POSITIONS_PER_SIDE [THREADS]]   (default 1000000, all cores)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "class_positions.h"
#include "nativetablebases/tb_descriptors.h"
#include "reference_index.h"

namespace {

using nativetablebases::TbSquareList;

// Checks the engine's Nalimov index functions against a reference index and times both. For each
// class from id 36 on and each side, worker threads draw seeded random positions and convert them
// with ToLists into the square lists the engine takes. They count disagreements and indices past
// the stored position count. A one-thread batch then times both index paths, and one line per
// class is printed.
struct Lists {
  TbSquareList first, second;
  std::uint32_t ep, swap;
};

// Slot 0 holds the king. A man of type t (its place in " pnbrq", p 1 to q 5) goes to slot 4*t plus
// the men of that type already placed, so a lone queen lands in slot 20 and a second knight in
// slot 9.
Lists ToLists(const std::string& name, const nalimov::ClassPosition& pos) {
  const nalimov::ClassMen men = nalimov::SplitClassName(name);
  Lists l{};
  TbSquareList* lists[2] = {&l.first, &l.second};
  for (int owner = 0; owner < 2; ++owner) {
    lists[owner]->square[0] = static_cast<std::uint32_t>(pos.king[owner]);
    int used[6] = {};
    for (std::size_t i = 0; i < men.side[owner].size(); ++i) {
      const int type = static_cast<int>(std::string(" pnbrq").find(men.side[owner][i]));
      lists[owner]->square[4 * type + used[type]++] = static_cast<std::uint32_t>(pos.men[owner][i]);
    }
  }
  // A negative ep square means there is none and maps to TB_NO_EP.
  l.ep = pos.ep < 0 ? nativetablebases::TB_NO_EP : static_cast<std::uint32_t>(pos.ep);
  l.swap = pos.swap;
  return l;
}

double Since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  const long perSide = argc > 1 ? std::atol(argv[1]) : 1000000;
  // hardware_concurrency may report 0, so at least one thread is used.
  const int threads = argc > 2 ? std::atoi(argv[2]) : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  nativetablebases::BuildIndexTables();
  bool allAgree = true;
  const auto start = std::chrono::steady_clock::now();
  for (int id = 36; id < nativetablebases::TB_CLASS_COUNT; ++id) {
    const nativetablebases::TbDescriptor& d = nativetablebases::TbDescriptorTable[id];
    const std::string name = d.name;
    // Atomic because every worker thread of both sides adds to these counters.
    std::atomic<long> mismatches{0}, beyond{0}, epPositions{0};
    double engineNs = 0, referenceNs = 0;
    for (int side = 0; side < 2; ++side) {
      const nalimov::ReferenceIndex reference(name, side);
      // A symmetric class stores one position count, which bounds both sides.
      const std::uint64_t stored = d.positions[(d.flags & nativetablebases::TB_SYMMETRIC) ? 0 : side];
      std::vector<std::thread> workers;
      for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
          // Seeded by class, side and thread, so runs with the same thread count draw the same
          // positions.
          std::mt19937_64 rng(static_cast<std::uint64_t>(id) * 1000003 + side * 1009 + t);
          // Thread t takes indices t, t + threads, and so on.
          for (long i = t; i < perSide; i += threads) {
            const bool ep = reference.HasEnPassant() && i % 8 == 0;
            const nalimov::ClassPosition pos = nalimov::RandomPosition(name, side, reference.Pawns() && (i & 1), ep, rng);
            const Lists l = ToLists(name, pos);
            const std::uint64_t index = d.index[side](&l.first, &l.second, l.ep, l.swap);
            if (index != reference.Index(pos)) ++mismatches;
            // An index at or past the stored count would fall outside the table file.
            if (index >= stored) ++beyond;
            epPositions += ep;
          }
        });
      // The threads are joined before the counters are read.
      for (std::thread& w : workers) w.join();

      // Time per index over a fixed batch, one thread.
      std::mt19937_64 rng(42);
      std::vector<nalimov::ClassPosition> batch;
      std::vector<Lists> lists;
      for (int i = 0; i < 5000; ++i) {
        batch.push_back(nalimov::RandomPosition(name, side, false, false, rng));
        lists.push_back(ToLists(name, batch.back()));
      }
      std::uint64_t sum = 0;
      auto t0 = std::chrono::steady_clock::now();
      for (int r = 0; r < 10; ++r)
        for (const Lists& l : lists) sum += d.index[side](&l.first, &l.second, l.ep, l.swap);
      // Each side adds half its per-call time, so the total is the mean of both sides. For
      // example, 50000 calls in 2 ms give 40 ns, added as 20.
      engineNs += Since(t0) * 1e9 / (10.0 * lists.size()) / 2;
      t0 = std::chrono::steady_clock::now();
      for (const nalimov::ClassPosition& p : batch) sum -= reference.Index(p);
      referenceNs += Since(t0) * 1e9 / batch.size() / 2;
      if (sum == 42) std::printf(" ");  // keeps the loops
    }
    // A class passes only with no mismatch and no index past the file.
    const bool agree = mismatches == 0 && beyond == 0;
    allAgree = allAgree && agree;
    std::printf("tbindex  %-6s %9ld positions  %7ld en passant  %ld mismatches  %ld beyond the file  engine %5.1f ns  reference %6.1f ns%s\n",
                name.c_str(), 2 * perSide, epPositions.load(), mismatches.load(), beyond.load(), engineNs, referenceNs,
                agree ? "" : "  FAILED");
    std::fflush(stdout);
  }
  std::printf("tbindex  five-man classes  %s  %.0f s\n", allAgree ? "all agree" : "DISAGREEMENTS", Since(start));
  return allAgree ? 0 : 1;
}
