#include "platform/aligned_memory.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>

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

#if defined(__linux__) && defined(MADV_HUGEPAGE) && !defined(__SANITIZE_ADDRESS__)
#define PLATFORM_MAPS_HUGE_BLOCKS 1
// Blocks of a quarter of a huge page or more are mapped apart, from a huge-page boundary to a
// whole number of huge pages, so that huge pages cover a table to both its ends (from calloc
// it starts at a page offset and only the whole huge pages inside it are covered; a table
// smaller than a huge page got none). Fresh mappings are zeroed and committed only when
// touched, as calloc's are. free_aligned finds them by their start.
// (Not under AddressSanitizer: its heap blocks carry the guard zones that catch overruns.)
constexpr std::size_t HUGE_PAGE = std::size_t{1} << 21;
constexpr std::size_t MAPPED_BLOCK_MIN = HUGE_PAGE / 4;

std::mutex mappedMutex;
std::map<void*, std::size_t>* mappedBlocks = nullptr;  // start -> mapped length; never freed

void* map_huge_block(std::size_t bytes) {
  const std::size_t length = (bytes + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  if (length < bytes || length > SIZE_MAX - HUGE_PAGE) return nullptr;
  void* const area = mmap(nullptr, length + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return nullptr;
  const auto base = reinterpret_cast<std::uintptr_t>(area);
  const std::uintptr_t start = (base + HUGE_PAGE - 1) & ~std::uintptr_t{HUGE_PAGE - 1};
  // The unaligned head and the rest of the spare huge page go back at once.
  if (start > base) munmap(area, start - base);
  if (start - base < HUGE_PAGE) munmap(reinterpret_cast<void*>(start + length), HUGE_PAGE - (start - base));
  void* const block = reinterpret_cast<void*>(start);
  madvise(block, length, MADV_HUGEPAGE);
  try {
    const std::lock_guard<std::mutex> lock(mappedMutex);
    if (!mappedBlocks) mappedBlocks = new std::map<void*, std::size_t>;
    mappedBlocks->emplace(block, length);
  } catch (...) {
    munmap(block, length);
    return nullptr;
  }
  return block;
}

// True when `block` was mapped here; it is then unmapped.
bool unmap_huge_block(void* block) {
  std::size_t length = 0;
  {
    const std::lock_guard<std::mutex> lock(mappedMutex);
    if (!mappedBlocks) return false;
    const auto it = mappedBlocks->find(block);
    if (it == mappedBlocks->end()) return false;
    length = it->second;
    mappedBlocks->erase(it);
  }
  munmap(block, length);
  return true;
}
#endif

// A block larger than the machine's memory and swap cannot be zeroed whole: where the system
// promises any size (overcommit), touching it would end the process instead of failing here.
void* system_allocator(std::size_t bytes) {
  if (bytes > machine_memory_bytes()) return nullptr;
#ifdef PLATFORM_MAPS_HUGE_BLOCKS
  if (bytes >= MAPPED_BLOCK_MIN) {
    if (void* block = map_huge_block(bytes)) return block;
  }
#endif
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

void free_aligned(void* raw) {
#ifdef PLATFORM_MAPS_HUGE_BLOCKS
  if (raw && unmap_huge_block(raw)) return;
#endif
  std::free(raw);
}

}  // namespace platform
