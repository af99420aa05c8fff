#pragma once
// The block cache of the table files: blocks of 8192 positions (one byte each) kept in memory
// with exact least-recently-used replacement, read on a miss from a plain file or decoded from
// a compressed one. Any number of search threads read at once.
//
// Locks, in this order: a bucket lock before the list lock; a file lock before the
// decode-buffer lock; no bucket or list lock is held while a file lock is held or a block is
// read or decoded.

#include <cstddef>
#include <cstdint>

#include "nativetablebases/tb_compressed.h"
#include "nativetablebases/tb_descriptors.h"
#include "platform/interlocked.h"

namespace nativetablebases {

inline constexpr std::uint32_t TB_BLOCK_SHIFT = 13;
inline constexpr std::uint32_t TB_BLOCK_BYTES = 1u << TB_BLOCK_SHIFT;
// Cache memory per entry: the entry's header and its data area.
inline constexpr std::uint32_t TB_CACHE_ENTRY_BYTES = 8260;
inline constexpr int TB_DECODE_BUFFERS = 20;
// What every level below the probe answers for a position without a value.
inline constexpr std::int32_t TB_NO_VALUE = 32767;
// A stored byte where a table has no value; also the filling of a block's unread tail.
inline constexpr std::int8_t TB_BYTE_NONE = 127;

// One cached block: free (in the free list), being filled (in no list, owned by the thread
// that fills it) or linked (in the recency list and in its class and side's bucket).
struct TbCacheEntry {
  std::uint32_t classId;
  std::uint32_t side;
  std::uint32_t block;
  TbCacheEntry* older;   // recency list towards the least recent; the free list's link
  TbCacheEntry* newer;   // recency list towards the most recent
  TbCacheEntry* bucketNext;
  TbCacheEntry* bucketPrevious;
  std::uint8_t* data;  // TB_BLOCK_BYTES
};
static_assert(sizeof(TbCacheEntry) + TB_BLOCK_BYTES <= TB_CACHE_ENTRY_BYTES);

// Entries of block b of one class and side hang in bucket b & 31, newest first.
struct TbBucket {
  platform::InterlockedWord lock;
  TbCacheEntry* first;  // guarded by `lock`
};

struct TbCache {
  // Laid out by the registry while no search runs; read by every reader.
  std::uint8_t* memory;  // entryCount headers, then entryCount data areas
  std::uint32_t entryCount;  // 0: no cache, every read answers TB_NO_VALUE
  TbCacheEntry* entries;

  platform::InterlockedWord listLock;
  TbCacheEntry* newest;    // guarded by listLock
  TbCacheEntry* oldest;    // guarded by listLock
  TbCacheEntry* freeList;  // guarded by listLock

  platform::InterlockedWord decodeLock;
  TbDecodeBuffer* decodeBuffer[TB_DECODE_BUFFERS];  // guarded by decodeLock; null while taken
  std::uint32_t decodeBuffersMade;  // set by the registry while no search runs
};

extern TbCache gTbCache;

// Lays out `entryCount` entries over the cache memory and empties every bucket; closes the
// table files. Nothing when the entry count is 0.
void InitTableCache();

// The signed byte at `offset` (0-8191) of block `block` of the table file of (`classId`,
// `side`), the side being the file's (0 for a symmetric class), or TB_NO_VALUE when the block
// cannot be had. A file that cannot be opened, read or decoded drops the table: later probes
// find it absent. When no cache entry can be had (more readers at once than entries) or no
// decode buffer exists, the answer is TB_NO_VALUE and the table stays.
std::int32_t ReadCachedValue(std::uint32_t classId, std::uint32_t side, std::uint32_t block, std::uint32_t offset);

// Test hook: called by a reader that evicts, between noting the least recently used entry and
// taking its bucket's lock. Null in the engine.
void SetTbEvictionHook(void (*hook)());

// The table of (classId, side) was dropped after a failed read.
inline bool TableDropped(const TbDescriptor& descriptor, std::uint32_t side) {
  return descriptor.dropped[side].load(std::memory_order_acquire) != 0;
}

}  // namespace nativetablebases
