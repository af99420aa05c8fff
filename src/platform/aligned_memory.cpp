#include "platform/aligned_memory.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/sysinfo.h>
#endif

namespace platform {

namespace {

// Memory and swap together; no limit where the system does not say.
std::uint64_t machine_memory_bytes() {
#if defined(__linux__)
  struct sysinfo info {};
  if (sysinfo(&info) == 0) return (std::uint64_t{info.totalram} + info.totalswap) * info.mem_unit;
#endif
  return UINT64_MAX;
}

// A block larger than the machine's memory and swap cannot be zeroed whole: where the system
// promises any size (overcommit), touching it would end the process instead of failing here.
void* system_allocator(std::size_t bytes) {
  if (bytes > machine_memory_bytes()) return nullptr;
  return std::calloc(1, bytes);
}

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
