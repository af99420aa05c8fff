/*
 * Owns the main search context and abort pair, allocates the zeroed record block and move buffer,
 * and resets the per-search record fields. AllocPlyStack frees earlier blocks, points the context
 * at the new ones and calls ResetPlyStack; after FreePlyStack the null root makes ResetPlyStack
 * return at once. The counters are read with relaxed atomic loads that pair with the searching
 * thread's Publish stores.
 */
#include "nativeengine/ply_stack.h"

#include <atomic>

#include "platform/aligned_memory.h"

namespace zeltomax {

SearchContext MainSearchContext;
std::uint8_t MainAbortFlags[2];

namespace {
void* bufferRaw = nullptr;
}  // namespace

bool AllocPlyStack() {
  FreePlyStack();
  // The block starts on a 64-byte boundary and holds every record: the root is the second one.
  void* stackRaw = nullptr;
  // The aligned pointer is record root[-1]; stackRaw keeps the pointer that free_aligned takes.
  void* stack = platform::alloc_aligned_zeroed(PLY_STACK_RECORDS * sizeof(PlyRecord), &stackRaw);
  void* buffer = platform::alloc_aligned_zeroed(MOVE_BUFFER_ENTRIES * sizeof(MoveListEntry), &bufferRaw);
  // On either failure both blocks are released, and the context keeps the null pointers
  // FreePlyStack set.
  if (!stack || !buffer) {
    platform::free_aligned(stackRaw);
    platform::free_aligned(bufferRaw);
    bufferRaw = nullptr;
    return false;
  }
  SearchContext& context = MainSearchContext;
  context.stackBlock = stackRaw;
  context.root = static_cast<PlyRecord*>(stack) + 1;
  context.moveBuffer = static_cast<MoveListEntry*>(buffer);
  context.moveBufferEnd = context.moveBuffer + MOVE_BUFFER_ENTRIES;
  // Each list starts at the previous record's listEnd, so the root's list begins at the buffer
  // start.
  context.root[-1].listEnd = context.moveBuffer;
  context.root->listEnd = context.moveBuffer;
  ResetPlyStack();
  return true;
}

void FreePlyStack() {
  SearchContext& context = MainSearchContext;
  platform::free_aligned(context.stackBlock);
  platform::free_aligned(bufferRaw);
  bufferRaw = nullptr;
  context.stackBlock = nullptr;
  context.root = nullptr;
  context.moveBuffer = nullptr;
  context.moveBufferEnd = nullptr;
}

void ResetPlyStack() {
  PlyRecord* root = MainSearchContext.root;
  if (!root) return;
  root->abortFlag = MainAbortFlags;
  root->ply = 0;
  root->volatility = 0;
  root->reversible = 0;
  root->depth = 0;
  root->context = &MainSearchContext;
  for (int i = 0; i < RECORDS_RESET_PER_SEARCH; ++i) {
    PlyRecord& record = root[i];
    record.hashMove = 0;
    record.killer1 = 0;
    record.killer2 = 0;
    record.noPoll = 0;
    record.context = &MainSearchContext;
  }
}

// The search counts while the service thread reads: relaxed atomic loads of the counters.
std::uint64_t TotalNodeCount() {
  return std::atomic_ref<std::uint64_t>(MainSearchContext.nodes).load(std::memory_order_relaxed);
}
std::uint64_t TotalTablebaseHits() {
  return std::atomic_ref<std::uint64_t>(MainSearchContext.tablebaseHits).load(std::memory_order_relaxed);
}

}  // namespace zeltomax
