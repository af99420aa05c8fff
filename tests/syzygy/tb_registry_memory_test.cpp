// The table registry when memory runs out: a "SyzygyPath" that cannot be held changes nothing.
// An executable of its own, as it replaces the allocator of the whole process.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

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

// A path that the engine could read but has no room to keep: the tables stay registered and
// probed, and the path they came from stays the one the registry looks in.
TEST(TbRegistryMemory, APathThereIsNoRoomForLeavesTheTablesAsTheyWere) {
  test::load_tables(test::syzygy_dir());
  const int largest = TBLargest;
  ASSERT_GT(largest, 0);
  const std::string path(std::size_t{1} << 20, 'x');
  failFrom = std::size_t{1} << 19;
  EXPECT_THROW(tb_init(path), std::bad_alloc);
  failFrom = SIZE_MAX;
  EXPECT_EQ(TBLargest, largest);
  Position pos;
  pos.setFen("8/8/8/8/8/2k5/8/KQ6 w - - 0 1");
  int success = 1;  // cleared by a probe that finds nothing
  EXPECT_EQ(tb_probe_wdl_table(pos, &success), 2);
  EXPECT_EQ(success, 1) << "the table is still there to open";
}

}  // namespace
}  // namespace zelto
