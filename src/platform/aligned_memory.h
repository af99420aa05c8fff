#pragma once
// Large zeroed tables used from their first 64-byte boundary (one cache line per
// bucket), or from a huge-page boundary when they span a huge page or more; the raw
// pointer is kept for freeing.

#include <cstddef>

namespace platform {

// Returns the aligned start of a zeroed block of `bytes`, or nullptr when the allocation
// fails; *raw receives the pointer to free. A block of 2 MB or more starts on a 2 MB
// boundary and asks the system for huge pages over it to its end, before anything touches
// it: a table probed at random addresses then hardly misses the address translation.
void* alloc_aligned_zeroed(std::size_t bytes, void** raw);
void free_aligned(void* raw);

// The allocator behind alloc_aligned_zeroed (it must return zeroed memory or nullptr);
// tests install one that fails. Returns the previous one; nullptr restores the system's.
using RawAllocator = void* (*)(std::size_t bytes);
RawAllocator set_raw_allocator(RawAllocator allocator);

}  // namespace platform
