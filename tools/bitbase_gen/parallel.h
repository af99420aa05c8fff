#pragma once
// A parallel loop over an index range, in chunks handed out to a fixed number of threads.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace bitbase_gen {

// Runs body(first, last) over [0, count) in chunks of `chunk` on `threads` threads.
template <class Body>
void parallel_for(std::size_t count, int threads, Body body, std::size_t chunk = std::size_t{1} << 16) {
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (;;) {
      const std::size_t first = next.fetch_add(chunk);
      if (first >= count) return;
      body(first, std::min(count, first + chunk));
    }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (auto& t : pool) t.join();
}

}  // namespace bitbase_gen
