// The table registry when memory runs out: a "SyzygyPath" that cannot be held changes nothing.
// An executable of its own, as it replaces the allocator of the whole process.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "process_harness.h"
#include "syzygy/tb_registry.h"
#include "syzygy/tbprobe.h"
#include "tb_test_support.h"

namespace {

constexpr std::size_t NEVER = SIZE_MAX;
// Every request is numbered from 1; the one numbered failFrom and every later one fail.
std::atomic<std::size_t> requests{0};
std::atomic<std::size_t> failFrom{NEVER};

}  // namespace

void* operator new(std::size_t bytes) {
  const std::size_t number = requests.fetch_add(1, std::memory_order_relaxed) + 1;
  if (number >= failFrom.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (void* p = std::malloc(bytes == 0 ? 1 : bytes)) return p;
  throw std::bad_alloc();
}
// The replacement's own pair: new takes from malloc, so delete gives back to free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace zelto {
namespace {

// What a prober sees of the registry: the largest table, every material text registered and
// how many of those tables have their file mapped. The registry's own count of its tables is
// private; what it decides, the mappings the next tb_init gives back, shows in the last.
struct TableSet {
  int largest = 0;
  std::vector<std::string> registered;
  std::size_t mapped = 0;
  bool operator==(const TableSet&) const = default;
};

void PrintTo(const TableSet& set, std::ostream* out) {
  *out << "TBLargest " << set.largest << ", " << set.registered.size() << " tables, " << set.mapped
       << " mapped:";
  for (const std::string& name : set.registered) *out << ' ' << name;
}

TableSet current_tables() {
  TableSet set{TBLargest, {}, 0};
  for (const std::string& name : tb_material_names())
    if (const TBHashEntry* found = tb_find(tb_name_key(name, false))) {
      set.registered.push_back(name);
      if (found->entry->view.data()) ++set.mapped;
    }
  return set;
}

// The requests one tb_init(path) makes when none fails.
std::size_t requests_of_init(const std::string& path) {
  const std::size_t before = requests.load();
  tb_init(path);
  return requests.load() - before;
}

// tb_init(path) with its k-th request and every later one failing; true when it ends in
// std::bad_alloc. Requests are allowed again on return.
bool init_failing_from(const std::string& path, std::size_t k) {
  failFrom = requests.load() + k;
  bool ranOut = false;
  try {
    tb_init(path);
  } catch (const std::bad_alloc&) {
    ranOut = true;
  }
  failFrom = NEVER;
  return ranOut;
}

struct Probe {
  const char* fen;
  bool found;  // the table is registered and opens
  int wdl;     // the stored value; 0 when not found
};

void expect_probe(const Probe& probe, const std::string& what) {
  Position pos;
  pos.setFen(probe.fen);
  int success = 1;  // cleared by a probe that finds nothing
  const int wdl = tb_probe_wdl_table(pos, &success);
  EXPECT_EQ(success, probe.found ? 1 : 0) << what << ": " << probe.fen;
  EXPECT_EQ(wdl, probe.wdl) << what << ": " << probe.fen;
}

// A path that the engine could read but has no room to take in, whichever request of tb_init
// is the first refused: the tables stay registered and probed, and the path they came from
// stays the one the registry looks in. The command ends in std::bad_alloc, which the UCI loop
// answers as a line it has no room for; should tb_init ever get by without the refused request,
// it must then hold the new tables whole, never a mix of the two.
TEST(TbRegistryMemory, APathThereIsNoRoomForLeavesTheTablesAsTheyWere) {
  const std::string old = test::syzygy_dir();
  const std::string kq = test::shared_dir() + "/syzygy-kq";
  // KQvK is in the old set only; the KQPvKQ value is the one ../shared/syzygy-kq/expected.tsv
  // gives (black in check, no capture, so the stored value is the game's).
  const Probe oldProbe{"8/8/8/8/8/2k5/8/KQ6 w - - 0 1", true, 2};
  const Probe kqProbe{"8/2P5/8/7q/7k/8/K4Q2/8 b - - 0 1", true, -2};
  struct Case {
    const char* what;
    std::string path;
    Probe probe;  // what the new path answers
  };
  const Case cases[] = {
      // Both sets reach five men: the registered list is what tells them apart.
      {"another directory's tables", kq, kqProbe},
      {"two directories, the old one first", old + ";" + kq, kqProbe},
      // Longer than any file name the registry tries: the new set is empty, TBLargest 0. (Its copy
      // is the first request tb_init makes, so every case refuses it once.)
      {"a path too long for any table", std::string(std::size_t{4} << 10, 'x'), {oldProbe.fen, false, 0}},
  };
  for (const Case& c : cases) {
    test::load_tables(c.path);
    const TableSet fresh = current_tables();
    test::load_tables(old);
    const TableSet loaded = current_tables();
    // KQvK set up and mapped: the table a failed tb_init must leave as it is, and the next
    // successful one give back.
    expect_probe(oldProbe, c.what);
    const TableSet before = current_tables();
    ASSERT_GT(before.largest, 0) << c.what;
    ASSERT_EQ(before.mapped, 1u) << c.what;
    ASSERT_NE(fresh.registered, before.registered) << c.what << ": the old tables could not be told from the new";

    // Counted over the old tables, as every round below starts from them.
    const std::size_t n = requests_of_init(c.path);
    ASSERT_GT(n, 0u) << c.what;

    for (std::size_t k = 1; k <= n; ++k) {
      const std::string round = std::string(c.what) + ", refused from request " + std::to_string(k) + " of " +
                                std::to_string(n);
      test::load_tables(old);
      EXPECT_EQ(current_tables(), loaded) << round << ": the round before left a table mapped";
      expect_probe(oldProbe, round);
      if (init_failing_from(c.path, k)) {
        EXPECT_EQ(current_tables(), before) << round;
        expect_probe(oldProbe, round);
      } else {
        EXPECT_EQ(current_tables(), fresh) << round << ": went on without the room, so the new tables whole";
        expect_probe(c.probe, round);
      }
    }

    // With room, the path is taken in as a fresh load takes it.
    test::load_tables(old);
    expect_probe(oldProbe, c.what);
    tb_init(c.path);
    EXPECT_EQ(current_tables(), fresh) << c.what;
    expect_probe(c.probe, c.what);
  }
}

}  // namespace
}  // namespace zelto
