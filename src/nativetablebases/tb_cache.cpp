#include "nativetablebases/tb_cache.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "nativetablebases/tb_lock.h"
#include "nativetablebases/tb_registry.h"
#include "platform/sleep.h"

namespace nativetablebases {

constinit TbCache gTbCache{};

namespace {

// An eviction that finds no linked entry (every entry being filled) tries this often, then
// the read answers that the value is not available. A victim lost to another reader does not
// count: that reader made progress, and linked entries are there to take.
constexpr int EVICTION_ATTEMPTS = 64;

std::atomic<void (*)()> gEvictionHook{nullptr};

enum class BlockRead { OK, TABLE_FAULT, NO_BUFFER };

TbBucket& BucketOf(std::uint32_t classId, std::uint32_t side, std::uint32_t block) {
  return TbDescriptorTable[classId].buckets[side][block & (TB_BUCKETS_PER_SIDE - 1)];
}

// The list lock is held.
void LinkNewest(TbCacheEntry* e) {
  e->older = gTbCache.newest;
  e->newer = nullptr;
  if (gTbCache.newest != nullptr)
    gTbCache.newest->newer = e;
  else
    gTbCache.oldest = e;
  gTbCache.newest = e;
}

// The list lock is held; `e` is linked.
void UnlinkRecency(TbCacheEntry* e) {
  if (e->older != nullptr)
    e->older->newer = e->newer;
  else
    gTbCache.oldest = e->newer;
  if (e->newer != nullptr)
    e->newer->older = e->older;
  else
    gTbCache.newest = e->older;
  e->older = e->newer = nullptr;
}

// The bucket's lock is held.
void LinkFirst(TbBucket& bucket, TbCacheEntry* e) {
  e->bucketPrevious = nullptr;
  e->bucketNext = bucket.first;
  if (bucket.first != nullptr) bucket.first->bucketPrevious = e;
  bucket.first = e;
}

// The bucket's lock is held; `e` hangs in it.
void UnlinkBucket(TbBucket& bucket, TbCacheEntry* e) {
  if (e->bucketPrevious != nullptr)
    e->bucketPrevious->bucketNext = e->bucketNext;
  else
    bucket.first = e->bucketNext;
  if (e->bucketNext != nullptr) e->bucketNext->bucketPrevious = e->bucketPrevious;
  e->bucketNext = e->bucketPrevious = nullptr;
}

// A free entry, else the least recently used one unlinked from both lists; null when none
// could be had.
TbCacheEntry* TakeEntry() {
  for (int attempt = 0; attempt < EVICTION_ATTEMPTS;) {
    AcquireTbLock(gTbCache.listLock);
    if (TbCacheEntry* e = gTbCache.freeList) {
      gTbCache.freeList = e->older;
      ReleaseTbLock(gTbCache.listLock);
      e->older = nullptr;
      return e;
    }
    TbCacheEntry* victim = gTbCache.oldest;
    if (victim == nullptr) {
      ReleaseTbLock(gTbCache.listLock);
      ++attempt;
      platform::sleep_ms(0);
      continue;
    }
    const std::uint32_t classId = victim->classId, side = victim->side, block = victim->block;
    ReleaseTbLock(gTbCache.listLock);
    if (void (*hook)() = gEvictionHook.load(std::memory_order_acquire)) hook();
    // The bucket lock comes first: take it, then check that the victim is still the one noted.
    TbBucket& bucket = BucketOf(classId, side, block);
    AcquireTbLock(bucket.lock);
    AcquireTbLock(gTbCache.listLock);
    if (gTbCache.oldest != victim || victim->classId != classId || victim->side != side || victim->block != block) {
      ReleaseTbLock(gTbCache.listLock);
      ReleaseTbLock(bucket.lock);
      continue;
    }
    UnlinkRecency(victim);
    ReleaseTbLock(gTbCache.listLock);
    UnlinkBucket(bucket, victim);
    ReleaseTbLock(bucket.lock);
    return victim;
  }
  return nullptr;
}

void PushFree(TbCacheEntry* e) {
  TbLockGuard guard(gTbCache.listLock);
  e->newer = nullptr;
  e->older = gTbCache.freeList;
  gTbCache.freeList = e;
}

// A decode buffer of the slots; waits while all are in use, null when none exists.
TbDecodeBuffer* TakeDecodeBuffer() {
  if (gTbCache.decodeBuffersMade == 0) return nullptr;
  for (;;) {
    {
      TbLockGuard guard(gTbCache.decodeLock);
      for (TbDecodeBuffer*& slot : gTbCache.decodeBuffer)
        if (slot != nullptr) {
          TbDecodeBuffer* buffer = slot;
          slot = nullptr;
          return buffer;
        }
    }
    platform::sleep_ms(0);
  }
}

void PutBackDecodeBuffer(TbDecodeBuffer* buffer) {
  TbLockGuard guard(gTbCache.decodeLock);
  for (TbDecodeBuffer*& slot : gTbCache.decodeBuffer)
    if (slot == nullptr) {
      slot = buffer;
      return;
    }
}

// The file of (descriptor, side), opened on demand; the side's file lock is held.
std::FILE* OpenTableFile(TbDescriptor& d, std::uint32_t side) {
  if (std::FILE* open = d.file[side][0]) return open;
  const char* name = d.fileName[side][0];
  if (name == nullptr) return nullptr;
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) {
    // Perhaps too many handles are open: close them all (which takes this lock too) and retry.
    ReleaseTbLock(d.fileLock[side]);
    CloseTableFiles();
    AcquireTbLock(d.fileLock[side]);
    file = d.file[side][0];
    if (file == nullptr) file = std::fopen(name, "rb");
    if (file == nullptr) return nullptr;
  }
  d.file[side][0] = file;
  return file;
}

BlockRead LoadBlock(std::uint32_t classId, std::uint32_t side, std::uint32_t block, std::uint8_t* data) {
  TbDescriptor& d = TbDescriptorTable[classId];
  AcquireTbLock(d.fileLock[side]);
  std::FILE* file = TableDropped(d, side) ? nullptr : OpenTableFile(d, side);
  if (file == nullptr) {
    ReleaseTbLock(d.fileLock[side]);
    return BlockRead::TABLE_FAULT;
  }
  const TbCompressedFile* compressed = d.compressed[side][0];
  if (compressed == nullptr) {
    const std::uint64_t offset = std::uint64_t{block} << TB_BLOCK_SHIFT;
    if (offset > static_cast<std::uint64_t>(LONG_MAX) || std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) {
      ReleaseTbLock(d.fileLock[side]);
      return BlockRead::TABLE_FAULT;
    }
    const std::size_t read = std::fread(data, 1, TB_BLOCK_BYTES, file);
    const bool failed = read < TB_BLOCK_BYTES && std::ferror(file);
    if (failed) std::clearerr(file);
    ReleaseTbLock(d.fileLock[side]);
    if (failed) return BlockRead::TABLE_FAULT;
    // The last block of a file may be short: what lies beyond holds no value.
    std::memset(data + read, TB_BYTE_NONE, TB_BLOCK_BYTES - read);
    return BlockRead::OK;
  }
  TbDecodeBuffer* buffer = TakeDecodeBuffer();
  if (buffer == nullptr) {
    ReleaseTbLock(d.fileLock[side]);
    return BlockRead::NO_BUFFER;
  }
  PrepareDecodeBuffer(buffer, data);
  std::uint32_t error = ReadCompressedBlock(compressed, file, block, buffer);
  if (error != 0) std::clearerr(file);
  ReleaseTbLock(d.fileLock[side]);
  // Decodes of one file run in parallel: the file lock is free again.
  if (error == 0) error = DecodeTableBlock(compressed, buffer);
  const std::uint32_t decoded = buffer->expected;
  PutBackDecodeBuffer(buffer);
  if (error != 0) return BlockRead::TABLE_FAULT;
  std::memset(data + decoded, TB_BYTE_NONE, TB_BLOCK_BYTES - decoded);
  return BlockRead::OK;
}

}  // namespace

void SetTbEvictionHook(void (*hook)()) { gEvictionHook.store(hook, std::memory_order_release); }

void InitTableCache() {
  if (gTbCache.entryCount == 0) return;
  CloseTableFiles();
  const std::uint32_t n = gTbCache.entryCount;
  gTbCache.entries = reinterpret_cast<TbCacheEntry*>(gTbCache.memory);
  std::uint8_t* data = gTbCache.memory + std::size_t{n} * sizeof(TbCacheEntry);
  for (std::uint32_t i = 0; i < n; ++i) {
    TbCacheEntry* e = new (&gTbCache.entries[i]) TbCacheEntry{};
    e->data = data + std::size_t{i} * TB_BLOCK_BYTES;
    e->older = i + 1 < n ? &gTbCache.entries[i + 1] : nullptr;
  }
  gTbCache.freeList = &gTbCache.entries[0];
  gTbCache.newest = gTbCache.oldest = nullptr;
  for (TbDescriptor& d : TbDescriptorTable)
    for (TbBucket* buckets : d.buckets)
      if (buckets != nullptr)
        for (int i = 0; i < TB_BUCKETS_PER_SIDE; ++i) {
          buckets[i].lock.store(0);
          buckets[i].first = nullptr;
        }
}

std::int32_t ReadCachedValue(std::uint32_t classId, std::uint32_t side, std::uint32_t block, std::uint32_t offset) {
  TbBucket& bucket = BucketOf(classId, side, block);
  AcquireTbLock(bucket.lock);
  for (TbCacheEntry* e = bucket.first; e != nullptr; e = e->bucketNext) {
    if (e->block != block) continue;
    AcquireTbLock(gTbCache.listLock);
    if (gTbCache.newest != e) {
      UnlinkRecency(e);
      LinkNewest(e);
    }
    ReleaseTbLock(gTbCache.listLock);
    if (bucket.first != e) {
      UnlinkBucket(bucket, e);
      LinkFirst(bucket, e);
    }
    const std::int32_t value = static_cast<std::int8_t>(e->data[offset]);
    ReleaseTbLock(bucket.lock);
    return value;
  }
  ReleaseTbLock(bucket.lock);

  TbCacheEntry* e = TakeEntry();
  if (e == nullptr) return TB_NO_VALUE;
  e->classId = classId;
  e->side = side;
  e->block = block;
  switch (LoadBlock(classId, side, block, e->data)) {
    case BlockRead::OK: {
      AcquireTbLock(bucket.lock);
      AcquireTbLock(gTbCache.listLock);
      LinkNewest(e);
      LinkFirst(bucket, e);
      const std::int32_t value = static_cast<std::int8_t>(e->data[offset]);
      ReleaseTbLock(bucket.lock);
      ReleaseTbLock(gTbCache.listLock);
      return value;
    }
    case BlockRead::TABLE_FAULT:
      TbDescriptorTable[classId].dropped[side].store(1, std::memory_order_release);
      PushFree(e);
      return TB_NO_VALUE;
    case BlockRead::NO_BUFFER:
      break;
  }
  PushFree(e);
  return TB_NO_VALUE;
}

}  // namespace nativetablebases
