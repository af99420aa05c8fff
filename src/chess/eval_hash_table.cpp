/*
 * Sets up and frees the storage of one evaluation cache. allocate rounds the count down to a power
 * of two, takes a zeroed aligned block and copies the stamp record into every slot; release frees
 * the block and clears the fields.
 */
#include "chess/eval_hash_table.h"

#include <cstring>
#include <string>

#include "platform/aligned_memory.h"
#include "platform/console.h"

namespace zelto {

void EvalHashTableBase::allocate(std::size_t count, std::size_t entrySize, const void* stamp) {
  std::size_t entryCount = 1;
  while (entryCount * 2 <= count) entryCount *= 2;
  const std::size_t bytes = entryCount * entrySize;
  entries = platform::alloc_aligned_zeroed(bytes, &raw);
  if (!entries) {
    platform::write_error("Could not allocate " + std::to_string(bytes / 1024) + "kb for hashtable.\n");
    platform::fatal_exit(1);
  }
  mask = entryCount - 1;
  // Probed at random every evaluation: whole huge pages spare most address-translation misses.
  platform::advise_huge_pages(raw, bytes + 63);
  auto* bytePointer = static_cast<unsigned char*>(entries);
  for (std::size_t i = 0; i < entryCount; ++i) std::memcpy(bytePointer + i * entrySize, stamp, entrySize);
}

void EvalHashTableBase::release() {
  platform::free_aligned(raw);
  raw = nullptr;
  entries = nullptr;
  mask = 0;
}

}  // namespace zelto
