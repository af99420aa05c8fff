// The table registry when memory runs out: a "SyzygyPath" that cannot be held changes nothing.
// An executable of its own, as it replaces the allocator of the whole process.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "syzygy/tb_registry.h"
#include "syzygy/tbprobe.h"
#include "tb_test_support.h"

namespace {

// Allocations of at least this many bytes fail while it is below SIZE_MAX.
std::atomic<std::size_t> failFrom{SIZE_MAX};

}  // namespace

void* operator new(std::size_t bytes) {
  if (bytes >= failFrom.load(std::memory_order_relaxed)) throw std::bad_alloc();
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

// The material texts that have an entry in the registry.
std::vector<std::string> registered_tables() {
  std::vector<std::string> names;
  for (const std::string& name : tb_material_names())
    if (tb_find(tb_name_key(name, false))) names.push_back(name);
  return names;
}

// A path that the engine could read but has no room to take in: the tables stay registered and
// probed, and the path they came from stays the one the registry looks in. The command still
// ends in std::bad_alloc, which the UCI loop answers as a line it has no room for.
TEST(TbRegistryMemory, APathThereIsNoRoomForLeavesTheTablesAsTheyWere) {
  struct Case {
    const char* what;
    std::string path;
    std::size_t failFrom;
  };
  const Case cases[] = {
      {"no room for a copy of the path", std::string(std::size_t{1} << 20, 'x'), std::size_t{1} << 19},
      // The path and its list fit; the list of table names does not.
      {"no room for the table names", test::syzygy_dir(), std::size_t{2} << 10},
  };
  for (const Case& c : cases) {
    test::load_tables(test::syzygy_dir());
    const int largest = TBLargest;
    ASSERT_GT(largest, 0) << c.what;
    const std::vector<std::string> registered = registered_tables();
    failFrom = c.failFrom;
    EXPECT_THROW(tb_init(c.path), std::bad_alloc) << c.what;
    failFrom = SIZE_MAX;
    EXPECT_EQ(TBLargest, largest) << c.what;
    EXPECT_EQ(registered_tables(), registered) << c.what;
    Position pos;
    pos.setFen("8/8/8/8/8/2k5/8/KQ6 w - - 0 1");
    int success = 1;  // cleared by a probe that finds nothing
    EXPECT_EQ(tb_probe_wdl_table(pos, &success), 2) << c.what;
    EXPECT_EQ(success, 1) << c.what << ": the table is still there to open";
  }
}

}  // namespace
}  // namespace zelto
