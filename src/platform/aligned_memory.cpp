#include "platform/aligned_memory.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace platform {

namespace {
void* system_allocator(std::size_t bytes) { return std::calloc(1, bytes); }
RawAllocator current_allocator = system_allocator;
}  // namespace

void advise_huge_pages(void* block, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{1} << 21;
  const auto start = (reinterpret_cast<std::uintptr_t>(block) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(HUGE_PAGE - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

RawAllocator set_raw_allocator(RawAllocator allocator) {
  RawAllocator previous = current_allocator;
  current_allocator = allocator ? allocator : system_allocator;
  return previous;
}

void* alloc_aligned_zeroed(std::size_t bytes, void** raw) {
  *raw = nullptr;
  if (bytes > SIZE_MAX - 63) return nullptr;
  void* block = current_allocator(bytes + 63);
  if (!block) return nullptr;
  *raw = block;
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  return reinterpret_cast<void*>((address + 63) & ~std::uintptr_t{63});
}

void free_aligned(void* raw) { std::free(raw); }

}  // namespace platform
