#pragma once
// A per-thread cache of evaluation records: power-of-two sized, 64-byte aligned,
// indexed by masking the key, unlocked (one thread owns it).

#include <cstddef>
#include <cstdint>

#include "chess/types.h"

namespace zelto {

struct EvalHashTableBase {
  std::uint64_t mask = 0;   // entry count − 1
  void* raw = nullptr;      // the zeroed allocation, kept for freeing
  void* entries = nullptr;  // its first 64-byte boundary

  // Allocates the largest power of two not above `count` records of `entrySize` bytes
  // and copies `stamp` into each. A failed allocation ends the program with exit code 1.
  void allocate(std::size_t count, std::size_t entrySize, const void* stamp);
  void release();
};

template <typename Entry>
struct EvalHashTable : EvalHashTableBase {
  Entry* slot(Key key) const { return static_cast<Entry*>(entries) + (key & mask); }
};

}  // namespace zelto
