// The PawnHashTable under the evaluation of two threads at once (the search thread and the
// service thread share it without a lock): with every key forced onto one entry, the entry is
// replaced while the other thread reads it, and each evaluation must still give the value
// that one thread alone computes.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "eval_fixture.h"
#include "eval_walk.h"
#include "nativeengine/evaluation.h"
#include "nativeengine/hash_tables.h"
#include "nativeengine/ply_stack.h"
#include "perft_walk.h"

namespace zeltomax::test {
namespace {

// A record with its parent before it, as the evaluation reads them.
struct alignas(16) RecordPair {
  PlyRecord parent;
  PlyRecord record;
};

TEST(PawnStructureHash, TwoThreadsOnCollidingEntries) {
  StartCore();
  std::ifstream in(ZELTO_SHARED_DIR "/perft/random-positions.epd");
  ASSERT_TRUE(in);
  std::vector<RecordPair> pairs;
  std::string line;
  zeltomax_tool::PerftCase test;
  while (std::getline(in, line) && pairs.size() < 2) {
    if (!zeltomax_tool::ParsePerftLine(line, test)) continue;
    Root(test.fen);
    PlyRecord* record = zeltomax_tool::OpenWindowCopyOfRoot();
    RecordPair pair;
    std::memcpy(static_cast<void*>(&pair.parent), record - 1, sizeof(PlyRecord));
    std::memcpy(static_cast<void*>(&pair.record), record, sizeof(PlyRecord));
    pairs.push_back(pair);
  }
  ASSERT_EQ(pairs.size(), 2u);
  ASSERT_NE(pairs[0].record.pawnKey, pairs[1].record.pawnKey);

  ClearPawnHash();
  std::vector<int> expected;
  for (RecordPair pair : pairs) expected.push_back(EvaluatePly(&pair.record));

  const std::uint32_t mask = PawnHashMask;
  PawnHashMask = 0;  // one entry for every pawn structure
  ClearPawnHash();
  // The first thread evaluates one position over and over; the second mostly the same one,
  // now and then another, whose store replaces the entry while the first may be reading it.
  std::atomic<int> ready{0};
  auto run = [&](int thread, int* mismatches) {
    std::vector<RecordPair> own = pairs;
    ready.fetch_add(1);
    while (ready.load() < 2) {
    }
    for (int round = 0; round < 100000; ++round) {
      const std::size_t i = thread == 1 && round % 4 == 0 ? 1 : 0;
      if (EvaluatePly(&own[i].record) != expected[i]) ++*mismatches;
    }
  };
  int mismatches[2] = {0, 0};
  std::thread other(run, 1, &mismatches[1]);
  run(0, &mismatches[0]);
  other.join();
  PawnHashMask = mask;
  ClearPawnHash();
  EXPECT_EQ(mismatches[0], 0);
  EXPECT_EQ(mismatches[1], 0);
}

}  // namespace
}  // namespace zeltomax::test
