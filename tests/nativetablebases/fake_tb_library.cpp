// A stand-in for the external tablebase library: the six entry points with answers the test
// sets, each call counted. Built without "TBExit" when FAKE_TB_NO_EXIT is defined.
#include <atomic>
#include <cstdint>

#include "fake_tb_library.h"

// C linkage keeps the names unmangled and default visibility keeps them exported, so a lookup by
// name finds each entry point and the FakeTb control functions.
#define FAKE_TB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The search threads probe concurrently with the test's reads.
std::atomic<std::int32_t> calls[fake_tb::ENTRIES];
// How many further TBIsReady calls answer 0; a negative value makes every call answer 0.
std::atomic<std::int32_t> notReadyLeft{0};
std::atomic<std::int32_t> maxPieceAnswer{5};
std::atomic<std::int32_t> probeAnswer{0};
// The ten counts, side to move and en-passant square of the last TBProbeList call; FakeTbSetUp
// leaves them as they are.
std::atomic<std::uint32_t> lastProbe[12];

void Count(fake_tb::Entry entry) { calls[entry].fetch_add(1); }

}  // namespace

FAKE_TB_EXPORT std::int32_t TBMaxPiece() {
  Count(fake_tb::MAX_PIECE);
  return maxPieceAnswer.load();
}

FAKE_TB_EXPORT std::int32_t TBIsReady() {
  Count(fake_tb::IS_READY);
  std::int32_t left = notReadyLeft.load();
  if (left < 0) return 0;
  // The loop takes one off the count only while it is positive, and a failed exchange reloads
  // `left`, so two threads never spend the same unit. With notReady 2 the calls answer 0, 0, then
  // 1 from then on.
  while (left > 0 && !notReadyLeft.compare_exchange_weak(left, left - 1)) {
  }
  return left > 0 ? 0 : 1;
}

FAKE_TB_EXPORT std::int32_t TBProbeList(const std::uint32_t* counts, const std::uint32_t*, const std::uint32_t*,
                                        std::uint32_t sideToMove, std::uint32_t epSquare, std::int32_t* result) {
  Count(fake_tb::PROBE_LIST);
  // Only the first of the three list pointers is read, and only its first ten entries; the call
  // always reports success.
  for (int i = 0; i < 10; ++i) lastProbe[i].store(counts[i]);
  lastProbe[10].store(sideToMove);
  lastProbe[11].store(epSquare);
  *result = probeAnswer.load();
  return 1;
}

FAKE_TB_EXPORT void TBNewGame() { Count(fake_tb::NEW_GAME); }
FAKE_TB_EXPORT void TBInit() { Count(fake_tb::INIT); }
#ifndef FAKE_TB_NO_EXIT
FAKE_TB_EXPORT void TBExit() { Count(fake_tb::EXIT); }
#endif

FAKE_TB_EXPORT void FakeTbSetUp(std::int32_t notReady, std::int32_t maxPiece, std::int32_t probeResult) {
  for (auto& count : calls) count.store(0);
  notReadyLeft.store(notReady);
  maxPieceAnswer.store(maxPiece);
  probeAnswer.store(probeResult);
}

FAKE_TB_EXPORT std::int32_t FakeTbCalls(std::int32_t entry) { return calls[entry].load(); }

FAKE_TB_EXPORT void FakeTbLastProbe(std::uint32_t* out12) {
  for (int i = 0; i < 12; ++i) out12[i] = lastProbe[i].load();
}
