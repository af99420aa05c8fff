#pragma once
// Large zeroed tables used from their first 64-byte boundary (one cache line per
// bucket); the raw pointer is kept for freeing. The system's allocator maps blocks of
// 512 KB or more apart, from a 2 MB boundary and on huge pages where the system has them.

#include <cstddef>

namespace platform {

// Returns the aligned start of a zeroed block of `bytes` (plus 63 spare bytes), or
// nullptr when the allocation fails; *raw receives the pointer to free.
void* alloc_aligned_zeroed(std::size_t bytes, void** raw);
void free_aligned(void* raw);

// Asks for huge pages over the whole ones inside a block that nothing has touched yet: a table
// probed at random addresses then no longer misses the address translation on almost every
// probe. The pages are faulted in when first touched, each at the cost of zeroing it.
void advise_huge_pages(void* block, std::size_t bytes);

// The allocator behind alloc_aligned_zeroed (it must return zeroed memory or nullptr);
// tests install one that fails. Returns the previous one; nullptr restores the system's.
using RawAllocator = void* (*)(std::size_t bytes);
RawAllocator set_raw_allocator(RawAllocator allocator);

}  // namespace platform
