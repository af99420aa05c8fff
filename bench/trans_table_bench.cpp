// Transposition table: stores and probes at random keys over a table far larger than the
// caches, so each operation costs about one memory access to its bucket's line.
#include <cstdint>
#include <cstdio>

#include "platform/clock.h"
#include "search/trans_table.h"

namespace {

constexpr std::int64_t MEGABYTES = 256;
constexpr int OPERATIONS = 4000000;

struct Random {
  std::uint64_t state = 0x2545f4914f6cdd1dULL;
  std::uint64_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545f4914f6cdd1dULL;
  }
};

void report(const char* what, int hits, std::int64_t ms) {
  const double mops = OPERATIONS / 1000.0 / static_cast<double>(ms > 0 ? ms : 1);
  std::printf("tt  %-5s  %lld MB  %d ops  %d hits  %lld ms  %.1f Mops/s\n", what, static_cast<long long>(MEGABYTES),
              OPERATIONS, hits, static_cast<long long>(ms), mops);
}

}  // namespace

int main() {
  zelto::TransTable tt;
  tt.resize(MEGABYTES);
  tt.clear();  // touches every page, so the first stores do not pay for mapping them
  tt.newSearch();

  Random random;
  std::int64_t start = platform::now_ms();
  for (int i = 0; i < OPERATIONS; ++i) {
    const std::uint64_t key = random.next();
    tt.store(key, static_cast<zelto::Move>(key) & 0x3f3f, static_cast<std::int16_t>(key >> 16), 0, 1, 1,
             static_cast<std::int8_t>(key % 40), zelto::BOUND_LOWER);
  }
  report("store", 0, platform::now_ms() - start);

  // Every other probe asks for a key stored above, the rest are misses.
  Random replay, other;
  other.state = 0x9e3779b97f4a7c15ULL;
  int hits = 0;
  zelto::TTEntry entry;
  start = platform::now_ms();
  for (int i = 0; i < OPERATIONS; ++i) {
    const std::uint64_t key = (i & 1) ? other.next() : replay.next();
    hits += tt.probe(key, entry);
  }
  report("probe", hits, platform::now_ms() - start);
  std::printf("tt  hashfull  %d\n", tt.hashfull());
  return 0;
}
