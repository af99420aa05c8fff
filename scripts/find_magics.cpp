// Finds fixed-shift magic multipliers for the file-major square numbering
// (a1 0, a2 1, ..., h8 63): one 9-bit index for bishops (shift 55) and one
// 12-bit index for rooks (shift 52), and packs all 128 sub-tables into one
// shared attack table where they overlap wherever their entries agree or one
// of them leaves the entry unused. Five squares keep the multipliers and the
// offsets the engine was designed with; the rest are searched for a small
// used index set (many occupancies sharing one entry), then packed first-fit.
// Deterministic: every pair has its own fixed-seed generator and candidate budget.
//
//   g++ -O3 -std=c++20 -pthread scripts/find_magics.cpp -o /tmp/find_magics
//   taskset -c 4-7 /tmp/find_magics [candidates-per-pair [improvement-rounds]] > src/chess/magics.inc
// (about ten minutes on four cores with the defaults, 8000000 and 3000)
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using U64 = std::uint64_t;

static U64 ray_attacks(int sq, U64 occ, const int (*dirs)[2]) {
  U64 att = 0;
  int f0 = sq >> 3, r0 = sq & 7;
  for (int d = 0; d < 4; ++d) {
    int f = f0 + dirs[d][0], r = r0 + dirs[d][1];
    while (f >= 0 && f < 8 && r >= 0 && r < 8) {
      int s = f * 8 + r;
      att |= U64{1} << s;
      if (occ & (U64{1} << s)) break;
      f += dirs[d][0];
      r += dirs[d][1];
    }
  }
  return att;
}

static const int BISHOP_DIRS[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
static const int ROOK_DIRS[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

static U64 relevant_mask(int sq, bool rook) {
  U64 full = ray_attacks(sq, 0, rook ? ROOK_DIRS : BISHOP_DIRS);
  if (!rook) return full & 0x007e7e7e7e7e7e00ULL;
  int f = sq >> 3, r = sq & 7;
  if (f != 0) full &= ~0xffULL;
  if (f != 7) full &= ~0xff00000000000000ULL;
  if (r != 0) full &= ~0x0101010101010101ULL;
  if (r != 7) full &= ~0x8080808080808080ULL;
  return full;
}

struct Rng {  // xorshift64*
  U64 s;
  U64 next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s * 2685821657736338717ULL;
  }
};

// One sub-table as the packer sees it: the entries it uses, in index order.
struct Candidate {
  U64 magic = 0;
  int used = 0, lo = 0, hi = 0;
  std::vector<std::pair<int, U64>> entries;
};

struct Pair {
  int sq = 0;
  bool rook = false;
  int shift = 0;
  std::vector<U64> occ, att;
  U64 fixedMagic = 0;
  int fixedOffset = -1;
  std::vector<Candidate> kept;  // best first
};

// Scratch index table of one searching thread; stamps avoid clearing it per candidate.
struct Scratch {
  std::vector<std::uint32_t> stamp = std::vector<std::uint32_t>(4096, 0);
  std::vector<U64> val = std::vector<U64>(4096, 0);
  std::vector<std::uint32_t> block16 = std::vector<std::uint32_t>(256, 0), block64 = std::vector<std::uint32_t>(64, 0);
  std::uint32_t epoch = 0;
};

// What the search scores a magic by: used entries, their span, and the number
// of 16- and 64-entry blocks they touch (a sub-table whose entries bunch into
// few blocks leaves holes that other sub-tables can fill).
struct Shape {
  int used = 0, span = 0, blocks16 = 0, blocks64 = 0;
};

// Shape of a collision-free magic, or false (also once every measure is past its limit).
static bool measure(const Pair& p, U64 magic, Scratch& sc, const Shape& limit, Shape* out) {
  ++sc.epoch;
  Shape sh;
  int mn = 4096, mx = -1;
  for (std::size_t i = 0; i < p.occ.size(); ++i) {
    int idx = static_cast<int>((p.occ[i] * magic) >> p.shift);
    if (sc.stamp[idx] == sc.epoch) {
      if (sc.val[idx] != p.att[i]) return false;
      continue;
    }
    ++sh.used;
    sc.stamp[idx] = sc.epoch;
    sc.val[idx] = p.att[i];
    if (sc.block16[idx >> 4] != sc.epoch) sc.block16[idx >> 4] = sc.epoch, ++sh.blocks16;
    if (sc.block64[idx >> 6] != sc.epoch) sc.block64[idx >> 6] = sc.epoch, ++sh.blocks64;
    mn = std::min(mn, idx);
    mx = std::max(mx, idx);
    if (sh.used > limit.used && mx - mn >= limit.span && sh.blocks16 > limit.blocks16 && sh.blocks64 > limit.blocks64)
      return false;
  }
  sh.span = mx - mn + 1;
  *out = sh;
  return true;
}

static Candidate make_candidate(const Pair& p, U64 magic) {
  Candidate c;
  c.magic = magic;
  std::vector<int> seen(4096, 0);
  for (std::size_t i = 0; i < p.occ.size(); ++i) {
    int idx = static_cast<int>((p.occ[i] * magic) >> p.shift);
    if (!seen[idx]) c.entries.push_back({idx, p.att[i]});
    seen[idx] = 1;
  }
  std::sort(c.entries.begin(), c.entries.end());
  c.used = static_cast<int>(c.entries.size());
  c.lo = c.entries.front().first;
  c.hi = c.entries.back().first;
  return c;
}

// Sparse multipliers give near-linear indexes. A multiplier whose low bits
// are (nearly) all ones subtracts the occupancy from a shifted copy of it, so
// the borrow stops at the nearest blocker and occupancies that share an attack
// set tend to share an entry: that merges entries and bunches them into blocks.
static U64 draw(Rng& r) {
  auto sparse = [&r] { return r.next() & r.next() & r.next() & (r.next() % 2 ? r.next() : ~U64{0}); };
  const U64 split = 8 + r.next() % 48, low = (U64{1} << split) - 1;
  switch (r.next() % 8) {
    case 0: return r.next() & r.next() & r.next();
    case 1: return r.next() & r.next() & r.next() & r.next();
    case 2: return ~(r.next() & r.next() & r.next()) >> (6 + r.next() % 12);
    case 3:  // ranks run across files: the same borrow along bits eight apart
    case 4: {
      U64 bytes = 0x0101010101010101ULL * (r.next() & r.next() & 0xff);
      return (sparse() & ~low & 0x00ffffffffffffffULL) | (~(bytes | (r.next() % 2 ? 0 : sparse())) & low);
    }
    default: {
      U64 holes = r.next() % 3 == 0 ? 0 : sparse();
      return (sparse() & ~low & 0x00ffffffffffffffULL) | (~holes & low);
    }
  }
}

static const int KEEP = 16;
static const int SCORES = 4;

// Kept per measure (ties broken by used entries); the packer later picks whichever fits best.
static void search(Pair& p, long budget, Scratch& sc) {
  // Edge rooks have the most occupancies to merge and gain most from a longer search.
  if (p.rook && p.occ.size() > 1024) budget *= 8;
  Rng rng{0x9e3779b97f4a7c15ULL ^ (U64(p.sq * 2 + p.rook + 1) * 0xd1b54a32d192ed03ULL)};
  struct Kept { long score; U64 magic; };
  std::vector<Kept> best[SCORES];
  auto worst = [&](int k) { return best[k].size() < KEEP ? 4096 : static_cast<int>(best[k].back().score >> 13); };
  for (long n = 0; n < budget; ++n) {
    U64 magic = draw(rng);
    const Shape limit{worst(0), worst(1), worst(2), worst(3)};
    Shape sh;
    if (!measure(p, magic, sc, limit, &sh)) continue;
    const long scores[SCORES] = {(long(sh.used) << 13) + sh.span, (long(sh.span) << 13) + sh.used,
                                 (long(sh.blocks16) << 13) + sh.used, (long(sh.blocks64) << 13) + sh.used};
    for (int k = 0; k < SCORES; ++k) {
      Kept kept{scores[k], magic};
      auto better = [](const Kept& a, const Kept& b) { return a.score < b.score; };
      if (best[k].size() == KEEP && !better(kept, best[k].back())) continue;
      bool dup = false;
      for (const Kept& b : best[k]) dup |= b.magic == magic;
      if (dup) continue;
      best[k].insert(std::upper_bound(best[k].begin(), best[k].end(), kept, better), kept);
      if (best[k].size() > KEEP) best[k].pop_back();
    }
  }
  for (int k = 0; k < SCORES; ++k)
    for (const Kept& kept : best[k]) {
      bool dup = false;
      for (const Candidate& c : p.kept) dup |= c.magic == kept.magic;
      if (!dup) p.kept.push_back(make_candidate(p, kept.magic));
    }
}

struct Packing {
  std::vector<U64> val;
  std::vector<std::uint16_t> used;  // sub-tables using the entry
  std::vector<int> blockUse;        // used entries per 16-entry block
  std::vector<int> offset;  // by pair
  int size = 0;
  std::vector<int> choice;  // kept candidate chosen, by pair
};

static bool fits(const Packing& t, const Candidate& c, int off) {
  for (const auto& [idx, att] : c.entries) {
    int pos = off + idx;
    if (t.used[pos] && t.val[pos] != att) return false;
  }
  return true;
}

static void place(Packing& t, const Candidate& c, int off) {
  for (const auto& [idx, att] : c.entries) {
    if (!t.used[off + idx]++) ++t.blockUse[(off + idx) >> 4];
    t.val[off + idx] = att;
  }
  t.size = std::max(t.size, off + c.hi + 1);
}

static const int CAPACITY = 1 << 18;

static void unplace(Packing& t, const Candidate& c, int off) {
  for (const auto& [idx, att] : c.entries)
    if (!--t.used[off + idx]) --t.blockUse[(off + idx) >> 4];
}


// Lowest last entry over the pair's candidates, each at its lowest fitting offset.
static bool best_fit(const Packing& t, const Pair& p, int* choice, int* offset) {
  int bestEnd = CAPACITY;
  *choice = -1;
  for (std::size_t c = 0; c < p.kept.size(); ++c) {
    const Candidate& cand = p.kept[c];
    for (int off = 0; off + cand.hi < bestEnd; ++off)
      if (fits(t, cand, off)) {
        bestEnd = off + cand.hi;
        *offset = off;
        *choice = static_cast<int>(c);
        break;
      }
  }
  return *choice >= 0;
}

// Ruin and recreate: take out a few sub-tables (the last one, random ones, or
// all those near a random entry), put them back best-fit in random order and
// keep the result unless the table grew or more entries stick out past `bound`.
static void improve(const std::vector<Pair>& pairs, Packing& t, int bound, U64 seed, long iterations) {
  Rng rng{seed};
  std::vector<int> free;
  for (std::size_t i = 0; i < pairs.size(); ++i)
    if (pairs[i].fixedOffset < 0) free.push_back(static_cast<int>(i));
  auto end_of = [&](int i) { return t.offset[i] + pairs[i].kept[t.choice[i]].hi + 1; };
  auto objective = [&] {
    long size = 0, excess = 0;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      size = std::max<long>(size, end_of(static_cast<int>(i)));
      excess += std::max(0, end_of(static_cast<int>(i)) - bound);
    }
    return (size << 32) + excess;
  };
  long current = objective();
  for (long it = 0; it < iterations; ++it) {
    std::vector<int> out;
    auto take = [&](int i) {
      if (std::find(out.begin(), out.end(), i) == out.end()) out.push_back(i);
    };
    if (rng.next() % 2) {
      int last = free[0];
      for (int i : free)
        if (end_of(i) > end_of(last)) last = i;
      take(last);
      for (int k = 1 + static_cast<int>(rng.next() % 4); k > 0; --k) take(free[rng.next() % free.size()]);
    } else {
      int at = static_cast<int>(rng.next() % static_cast<U64>(t.size)), width = 512 + static_cast<int>(rng.next() % 3072);
      for (int i : free)
        if (t.offset[i] + pairs[i].kept[t.choice[i]].lo < at + width && end_of(i) > at) take(i);
      if (out.size() > 8) out.resize(8);
    }
    std::vector<std::array<int, 3>> old;  // pair, choice, offset
    for (int i : out) {
      old.push_back({i, t.choice[i], t.offset[i]});
      unplace(t, pairs[i].kept[t.choice[i]], t.offset[i]);
    }
    for (std::size_t j = out.size(); j > 1; --j) std::swap(out[j - 1], out[rng.next() % j]);
    bool ok = true;
    std::vector<int> placed;
    for (int i : out) {
      int c, off;
      if (!best_fit(t, pairs[i], &c, &off)) {
        ok = false;
        break;
      }
      place(t, pairs[i].kept[c], off);
      t.choice[i] = c;
      t.offset[i] = off;
      placed.push_back(i);
    }
    long next = ok ? objective() : 0;
    if (ok && next <= current) {
      current = next;
    } else {
      for (int i : placed) unplace(t, pairs[i].kept[t.choice[i]], t.offset[i]);
      for (const auto& [i, c, off] : old) {
        place(t, pairs[i].kept[c], off);
        t.choice[i] = c;
        t.offset[i] = off;
      }
    }
    t.size = static_cast<int>(current >> 32);
  }
}

// Places the fixed sub-tables, then the others in `order`, each candidate at
// its lowest fitting offset. Of a pair's candidates the packer keeps the one
// that grows the table least, then by `rule`: 0 the lowest last entry, 1 the
// fewest untouched 16-entry blocks it starts to use (sub-tables that slip into
// the holes of others first), then the lowest last entry.
static bool pack(const std::vector<Pair>& pairs, const std::vector<int>& order, int rule, Packing& t) {
  t.val.assign(CAPACITY + 4096, 0);
  t.used.assign(CAPACITY + 4096, 0);
  t.blockUse.assign((CAPACITY + 4096) / 16, 0);
  t.offset.assign(pairs.size(), -1);
  t.choice.assign(pairs.size(), 0);
  t.size = 0;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (pairs[i].fixedOffset < 0) continue;
    if (!fits(t, pairs[i].kept[0], pairs[i].fixedOffset)) return false;
    place(t, pairs[i].kept[0], pairs[i].fixedOffset);
    t.offset[i] = pairs[i].fixedOffset;
  }
  for (int i : order) {
    long bestCost = -1;
    int bestOff = -1, bestC = -1;
    for (std::size_t c = 0; c < pairs[i].kept.size(); ++c) {
      const Candidate& cand = pairs[i].kept[c];
      for (int off = 0; off + cand.hi < CAPACITY; ++off)
        if (fits(t, cand, off)) {
          long growth = std::max(0, off + cand.hi + 1 - t.size);
          long tie = off + cand.hi;
          if (rule == 1) {
            int fresh = 0, last = -1;
            for (const auto& e : cand.entries) {
              int block = (off + e.first) >> 4;
              if (block != last && t.blockUse[block] == 0) ++fresh;
              last = block;
            }
            tie += long(fresh) << 20;
          }
          long cost = (growth << 40) + tie;
          if (bestC < 0 || cost < bestCost) bestCost = cost, bestOff = off, bestC = static_cast<int>(c);
          break;
        }
    }
    if (bestOff < 0) return false;
    place(t, pairs[i].kept[bestC], bestOff);
    t.offset[i] = bestOff;
    t.choice[i] = bestC;
  }
  return true;
}

int main(int argc, char** argv) {
  long budget = argc > 1 ? std::atol(argv[1]) : 8000000;
  struct Given { int sq; U64 bishop; int bishopOffset; U64 rook; int rookOffset; };
  const Given given[] = {
      {0, 0x007bfeffbfeffbffULL, 16530, 0x00a801f7fbfeffffULL, 85487},   // a1
      {1, 0x003effbfeffbfe08ULL, 9162, 0x00180012000bffffULL, 43101},    // a2
      {27, 0x0000404004010200ULL, 11814, 0x0000020020040020ULL, 95216},  // d4
      {36, 0x0000404040040100ULL, 33767, 0x0000200100200200ULL, 41670},  // e5
      {63, 0x007ffdff7fdff7fdULL, 6166, 0x0001ffff99ffab2fULL, 21479},   // h8
  };
  std::vector<Pair> pairs(128);  // bishop of square s at 2s, rook at 2s+1
  for (int i = 0; i < 128; ++i) {
    Pair& p = pairs[i];
    p.sq = i / 2;
    p.rook = i % 2;
    p.shift = p.rook ? 52 : 55;
    U64 mask = relevant_mask(p.sq, p.rook), sub = 0;
    do {
      p.occ.push_back(sub);
      p.att.push_back(ray_attacks(p.sq, sub, p.rook ? ROOK_DIRS : BISHOP_DIRS));
      sub = (sub - mask) & mask;
    } while (sub);
    for (const Given& g : given)
      if (g.sq == p.sq) {
        p.fixedMagic = p.rook ? g.rook : g.bishop;
        p.fixedOffset = p.rook ? g.rookOffset : g.bishopOffset;
      }
    if (p.fixedMagic) {
      Scratch sc;
      Shape sh;
      if (!measure(p, p.fixedMagic, sc, Shape{4096, 4096, 4096, 4096}, &sh)) {
        std::fprintf(stderr, "given magic for square %d does not work\n", p.sq);
        return 1;
      }
      p.kept.push_back(make_candidate(p, p.fixedMagic));
    }
  }

  // Search the free pairs on four threads, biggest (slowest) first.
  std::vector<int> work;
  for (int i = 0; i < 128; ++i)
    if (!pairs[i].fixedMagic) work.push_back(i);
  std::stable_sort(work.begin(), work.end(), [&](int a, int b) { return pairs[a].occ.size() > pairs[b].occ.size(); });
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      Scratch sc;
      for (std::size_t w; (w = next++) < work.size();) search(pairs[work[w]], budget, sc);
    });
  for (std::thread& t : threads) t.join();
  long usedSum = 0;
  for (const Pair& p : pairs) {
    if (p.kept.empty()) {
      std::fprintf(stderr, "no magic found for square %d\n", p.sq);
      return 1;
    }
    usedSum += p.kept[0].used;
  }
  std::fprintf(stderr, "used entries of the best candidates: %ld\n", usedSum);

  // Pack in several orders (largest first, by used entries or by span) and keep the smallest.
  std::vector<std::vector<int>> orders;
  auto by = [&](auto key) {
    std::vector<int> o;
    for (int i = 0; i < 128; ++i)
      if (pairs[i].fixedOffset < 0) o.push_back(i);
    std::stable_sort(o.begin(), o.end(), [&](int a, int b) { return key(pairs[a]) > key(pairs[b]); });
    orders.push_back(o);
  };
  by([](const Pair& p) { return p.kept[0].used; });
  by([](const Pair& p) { return p.kept[0].hi - p.kept[0].lo; });
  by([](const Pair& p) { return p.kept[0].used * 4096 + p.kept[0].hi - p.kept[0].lo; });
  by([](const Pair& p) { return (p.kept[0].hi - p.kept[0].lo) * 4096 + p.kept[0].used; });
  by([](const Pair& p) { return static_cast<int>(p.occ.size()); });
  for (int k = 0; k < 10; ++k) {  // the first order with neighbours swapped at random
    std::vector<int> o = orders[k % 2];
    Rng rng{0x2545f4914f6cdd1dULL + static_cast<U64>(k)};
    for (std::size_t j = 0; j + 1 < o.size(); ++j)
      if (rng.next() % 4 == 0) std::swap(o[j], o[j + 1]);
    orders.push_back(o);
  }
  Packing best;
  best.size = CAPACITY + 1;
  const int RULES = 2;
  std::vector<Packing> results(orders.size() * RULES);
  std::vector<char> ok(results.size());
  std::atomic<std::size_t> nextJob{0};
  threads.clear();
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (std::size_t j; (j = nextJob++) < results.size();) ok[j] = pack(pairs, orders[j / RULES], j % RULES, results[j]);
    });
  for (std::thread& t : threads) t.join();
  for (std::size_t j = 0; j < results.size(); ++j) {
    if (!ok[j]) {
      std::fprintf(stderr, "packing %zu: the fixed sub-tables disagree or the capacity is too small\n", j);
      return 1;
    }
    std::fprintf(stderr, "order %zu rule %zu: %d entries\n", j / RULES, j % RULES, results[j].size);
    if (results[j].size < best.size) best = results[j];
  }
  // Improve the four best greedy packings, one chain per thread, and keep the smallest.
  int bound = 0;
  for (const Pair& p : pairs)
    if (p.fixedOffset >= 0) bound = std::max(bound, p.fixedOffset + p.kept[0].hi + 1);
  std::vector<std::size_t> rank(results.size());
  for (std::size_t j = 0; j < rank.size(); ++j) rank[j] = j;
  std::stable_sort(rank.begin(), rank.end(), [&](std::size_t a, std::size_t b) { return results[a].size < results[b].size; });
  long iterations = argc > 2 ? std::atol(argv[2]) : 3000;
  threads.clear();
  for (int k = 0; k < 4; ++k)
    threads.emplace_back([&, k] { improve(pairs, results[rank[k]], bound, 0x853c49e6748fea9bULL + k, iterations); });
  for (std::thread& t : threads) t.join();
  for (int k = 0; k < 4; ++k) {
    std::fprintf(stderr, "improved packing %d: %d entries\n", k, results[rank[k]].size);
    if (results[rank[k]].size < best.size) best = results[rank[k]];
  }
  if (std::getenv("SHAPES"))
    for (int k = 0; k < best.size; k += 1024) {
      int n = 0;
      for (int j = k; j < k + 1024; ++j) n += best.used[j];
      std::fprintf(stderr, "fill %6d: %4d\n", k, n);
    }
  for (int i = 0; i < 128; ++i) {
    const Pair& p = pairs[i];
    const Candidate& c = p.kept[best.choice[i]];
    std::fprintf(stderr, "%d%c off %6d used %4d span %4d choice %d of %zu:", p.sq, p.rook ? 'R' : 'B',
                 best.offset[i], c.used, c.hi - c.lo + 1, best.choice[i], p.kept.size());
    if (std::getenv("SHAPES"))
      for (const Candidate& k : p.kept) {
        Scratch sc;
        Shape sh;
        measure(p, k.magic, sc, Shape{4096, 4096, 4096, 4096}, &sh);
        std::fprintf(stderr, " %llx/%d/%d/%d/%d", (unsigned long long)k.magic, sh.used, sh.span, sh.blocks16 * 16, sh.blocks64 * 64);
      }
    std::fprintf(stderr, "\n");
  }

  std::printf("// Generated by scripts/find_magics.cpp: fixed-shift magic multipliers, file-major squares.\n");
  std::printf("// Bishops index with >> 55, rooks with >> 52. Each square's sub-table starts at its offset in the\n");
  std::printf("// shared slider attack table; sub-tables overlap where their entries agree or go unused.\n");
  for (int piece = 0; piece < 2; ++piece) {
    std::printf("inline constexpr Bitboard %s_MAGICS[64] = {\n", piece ? "ROOK" : "BISHOP");
    for (int sq = 0; sq < 64; ++sq) {
      const Pair& p = pairs[sq * 2 + piece];
      std::printf("%s0x%016llxULL,%s", sq % 4 == 0 ? "    " : " ",
                  static_cast<unsigned long long>(p.kept[best.choice[sq * 2 + piece]].magic), sq % 4 == 3 ? "\n" : "");
    }
    std::printf("};\n");
  }
  for (int piece = 0; piece < 2; ++piece) {
    std::printf("inline constexpr int %s_OFFSETS[64] = {\n", piece ? "ROOK" : "BISHOP");
    for (int sq = 0; sq < 64; ++sq)
      std::printf("%s%6d,%s", sq % 8 == 0 ? "   " : "", best.offset[sq * 2 + piece], sq % 8 == 7 ? "\n" : "");
    std::printf("};\n");
  }
  std::printf("inline constexpr int SLIDER_ATTACK_TABLE_SIZE = %d;\n", best.size);
  return 0;
}
