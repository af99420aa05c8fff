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

constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{1} << 21;

// Asks for huge pages over the whole ones inside a block; they are faulted in when first touched.
void advise_huge_pages(void* block, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const auto start = (reinterpret_cast<std::uintptr_t>(block) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(HUGE_PAGE - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

}  // namespace

RawAllocator set_raw_allocator(RawAllocator allocator) {
  RawAllocator previous = current_allocator;
  current_allocator = allocator ? allocator : system_allocator;
  return previous;
}

void* alloc_aligned_zeroed(std::size_t bytes, void** raw) {
  *raw = nullptr;
  // A block of a huge page or more starts on a huge-page boundary and is covered by whole
  // huge pages to its end: tables probed at random then hardly miss the address translation.
  // The slack is never touched, so it costs address space only.
  const bool huge = bytes >= HUGE_PAGE;
  const std::size_t slack = huge ? 2 * HUGE_PAGE : 63;
  if (bytes > SIZE_MAX - slack) return nullptr;
  void* block = current_allocator(bytes + slack);
  if (!block) return nullptr;
  *raw = block;
  const std::uintptr_t alignment = huge ? HUGE_PAGE : 64;
  const auto start = (reinterpret_cast<std::uintptr_t>(block) + alignment - 1) & ~(alignment - 1);
  if (huge) advise_huge_pages(reinterpret_cast<void*>(start), (bytes + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1));
  return reinterpret_cast<void*>(start);
}

void free_aligned(void* raw) { std::free(raw); }

}  // namespace platform
