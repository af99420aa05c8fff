/*
 * Owns the main transposition table and the pawn hash table: sizing from a kilobyte request,
 * allocation with fall-back, clearing, and the probe and store paths. The main table is one block
 * reached through a per-segment pointer array built at allocation. HashBucket, FindSlot, ProbeHash
 * and every store go through that array, and the store and probe paths do nothing while no table
 * exists. Entries are read and written field by field with relaxed atomics, so a probing thread
 * can run beside the storing search. Entry age comes from AgeTable, which reads the generation
 * only when BuildAgeTable runs.
 */
#include "nativeengine/hash_tables.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#include "nativeengine/position_keys.h"
#include "platform/aligned_memory.h"
#include "platform/system_version.h"

namespace zeltomax {

std::size_t MainHashBytes = HASH_SEGMENT_BYTES;
std::size_t PawnHashBytes = std::size_t{1} << 20;
// Mask over pawn-table entries, recomputed with PawnHashBytes by ComputeHashSizes and
// AllocPawnHash.
std::uint32_t PawnHashMask = (std::uint32_t{1} << 20) / sizeof(PawnHashEntry) - 1;
std::atomic<std::uint8_t> HashGeneration{0};
// Age per value of a generation's low three bits, filled by BuildAgeTable.
std::uint8_t AgeTable[8];
// Set only by ClearMainHash; each allocation sets it false again.
bool MainHashClean = false;

namespace {

constexpr std::size_t MB = std::size_t{1} << 20;
constexpr std::size_t MAIN_HASH_MAX = std::size_t{1} << 30;
// Cap on the main table on platforms other than NT.
constexpr std::size_t NON_NT_MAIN_HASH_MAX = 252 * MB;

void* mainRaw = nullptr;  // allocations, for freeing
void* pawnRaw = nullptr;
TranspositionEntry* mainBase = nullptr;
// Start of each segment's entries inside mainBase, filled by AllocMainHash and nulled by
// FreeMainHash.
TranspositionEntry* segments[HASH_SEGMENTS];
PawnHashEntry* pawnBase = nullptr;

template <class T>
T LoadRelaxed(const T& field) {
  // atomic_ref needs a non-const object, hence the const_cast; the field is only loaded.
  return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}
template <class T>
void StoreRelaxed(T& field, T value) {
  std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

// The service thread probes while the search stores, so entries move with relaxed atomics: the
// check word, the bounds and the depths as three 32-bit words, then the generation byte, the
// flag byte and the move each on its own. A probe's hit writes the generation byte alone, and
// nothing else ever touches that byte with a wider access.
constexpr int LEADING_WORDS = 3;
// LoadEntry and SaveEntry copy the first three words as one block, so generation must start right
// after them.
static_assert(offsetof(TranspositionEntry, generation) == LEADING_WORDS * sizeof(std::uint32_t));
TranspositionEntry LoadEntry(const TranspositionEntry* slot) {
  std::uint32_t words[LEADING_WORDS];
  const auto* source = reinterpret_cast<const std::uint32_t*>(slot);
  for (int i = 0; i < LEADING_WORDS; ++i) words[i] = LoadRelaxed(source[i]);
  TranspositionEntry entry;
  // The three words fill the leading fields; the rest are loaded one by one below.
  std::memcpy(&entry, words, sizeof words);
  entry.generation = LoadRelaxed(slot->generation);
  entry.flags = LoadRelaxed(slot->flags);
  entry.move = LoadRelaxed(slot->move);
  return entry;
}
void SaveEntry(TranspositionEntry* slot, const TranspositionEntry& entry) {
  std::uint32_t words[LEADING_WORDS];
  std::memcpy(words, &entry, sizeof words);
  auto* target = reinterpret_cast<std::uint32_t*>(slot);
  for (int i = 0; i < LEADING_WORDS; ++i) StoreRelaxed(target[i], words[i]);
  StoreRelaxed(slot->generation, entry.generation);
  StoreRelaxed(slot->flags, entry.flags);
  StoreRelaxed(slot->move, entry.move);
}

std::uint8_t CurrentGeneration() { return HashGeneration.load(std::memory_order_relaxed); }

// Largest power of two not above value: 3 MB gives 2 MB, while 0 and 1 give 1.
std::size_t FloorPowerOfTwo(std::size_t value) {
  std::size_t power = 1;
  while (power <= value / 2) power *= 2;
  return power;
}

// The entry of the key's bucket with the same check word, or else the victim: the largest
// age minus depth, the earlier entry on equal values. `found` tells which.
TranspositionEntry* FindSlot(std::uint64_t key, bool* found, TranspositionEntry* current) {
  TranspositionEntry* bucket = HashBucket(key);
  // The high 32 bits tell entries apart, and the low 32 bits pick the bucket in HashBucket.
  const auto check = static_cast<std::uint32_t>(key >> 32);
  TranspositionEntry* victim = bucket;
  int victimValue = 0;
  for (int i = 0; i < BUCKET_ENTRIES; ++i) {
    const TranspositionEntry entry = LoadEntry(bucket + i);
    if (entry.check == check) {
      *found = true;
      *current = entry;
      return bucket + i;
    }
    // AgeTable gives 0 to the current generation and 4 more per generation older. An entry two
    // generations old at depth 3 scores 8 - 3 = 5 and is chosen over a current one at depth 10,
    // which scores -10.
    const int value = AgeTable[entry.generation & 7] - entry.depth;
    // i == 0 seeds the victim; the strict > keeps the earlier entry on ties.
    if (i == 0 || value > victimValue) {
      victim = bucket + i;
      victimValue = value;
    }
  }
  *found = false;
  return victim;
}

enum class StoreKind { LowerWithMove, Lower, UpperWithFlags, Exact, Upper };

// Merges into the key's entry or builds a fresh one in the victim slot. A bound or the move is
// replaced only by a store at least as deep as the one that set it, except that Exact always takes
// the move.
void Store(std::uint64_t key, StoreKind kind, int depthValue, int score, std::uint16_t move, std::uint8_t flags,
           bool keepFlags) {
  // No allocated table makes every store a no-op.
  if (!mainBase) return;
  const auto depth = static_cast<std::int8_t>(depthValue);
  const auto value = static_cast<std::int16_t>(score);
  bool found = false;
  TranspositionEntry entry;
  TranspositionEntry* slot = FindSlot(key, &found, &entry);
  if (!found) {
    // A fresh entry starts from CLEARED_ENTRY, so fields this kind does not set keep their cleared
    // values.
    entry = CLEARED_ENTRY;
    entry.check = static_cast<std::uint32_t>(key >> 32);
    entry.depth = depth;
    switch (kind) {
      case StoreKind::LowerWithMove:
      case StoreKind::Lower:
        entry.lower = value;
        entry.lowerDepth = depth;
        entry.moveDepth = depth;
        entry.move = kind == StoreKind::LowerWithMove ? move : 0;
        break;
      case StoreKind::UpperWithFlags:
      case StoreKind::Upper:
        entry.upper = value;
        entry.upperDepth = depth;
        entry.flags = kind == StoreKind::UpperWithFlags ? flags : 0;
        break;
      case StoreKind::Exact:
        entry.lower = entry.upper = value;
        entry.lowerDepth = entry.upperDepth = entry.moveDepth = depth;
        entry.move = move;
        break;
    }
  } else {
    // The entry's depth is the largest depth any store gave it, which FindSlot weighs against age.
    if (depth > entry.depth) entry.depth = depth;
    switch (kind) {
      case StoreKind::LowerWithMove:
        if (depth >= entry.moveDepth) {
          entry.move = move;
          entry.moveDepth = depth;
        }
        if (depth >= entry.lowerDepth) {
          entry.lower = value;
          entry.lowerDepth = depth;
        }
        // Only StoreLowerWithMove passes keepFlags false, so only it clears the flags here.
        if (!keepFlags) entry.flags = 0;
        break;
      case StoreKind::Lower:
        if (depth >= entry.lowerDepth) {
          entry.lower = value;
          entry.lowerDepth = depth;
        }
        break;
      case StoreKind::UpperWithFlags:
      case StoreKind::Upper:
        if (depth >= entry.upperDepth) {
          entry.upper = value;
          entry.upperDepth = depth;
        }
        // Flags are replaced whatever the depth.
        if (kind == StoreKind::UpperWithFlags) entry.flags = flags;
        break;
      case StoreKind::Exact:
        entry.move = move;
        entry.moveDepth = depth;
        if (depth >= entry.lowerDepth) {
          entry.lower = value;
          entry.lowerDepth = depth;
        }
        if (depth >= entry.upperDepth) {
          entry.upper = value;
          entry.upperDepth = depth;
        }
        break;
    }
  }
  // Every store stamps the current generation, so the entry ages from now.
  entry.generation = CurrentGeneration();
  SaveEntry(slot, entry);
}

}  // namespace

// Only sets the sizes and the pawn mask; AllocMainHash and AllocPawnHash do the allocating.
void ComputeHashSizes(std::int64_t kilobytes) {
  if (kilobytes < 5120) kilobytes = 5120;  // also every negative request
  if (kilobytes > 0x108000) kilobytes = 0x108000;
  const auto bytes = static_cast<std::size_t>(kilobytes) * 1024;
  std::size_t pawn, main;
  if (bytes < 512 * MB) {
    // Below 512 MB, main gets whole segments out of fifteen sixteenths of the bytes and pawn gets
    // the rest. The pawn share is floored to a power of two, but never below 1 MB.
    const std::size_t rest = bytes - bytes / 16;
    pawn = bytes - rest / HASH_SEGMENT_BYTES * HASH_SEGMENT_BYTES;
    pawn = pawn >= MB ? FloorPowerOfTwo(pawn) : MB;
    // If that leaves at most one segment for main, main still gets one segment.
    main = bytes <= pawn + HASH_SEGMENT_BYTES ? HASH_SEGMENT_BYTES : bytes - pawn;
  } else {
    // From 512 MB upward the pawn table is a fixed 32 MB.
    pawn = 32 * MB;
    main = bytes - 32 * MB;
  }
  // Main is rounded down to whole segments, kept at one segment at least and at 1 GB at most, and
  // held to 252 MB off NT.
  main = main / HASH_SEGMENT_BYTES * HASH_SEGMENT_BYTES;
  if (main < HASH_SEGMENT_BYTES) main = HASH_SEGMENT_BYTES;
  if (main > MAIN_HASH_MAX) main = MAIN_HASH_MAX;
  if (main > NON_NT_MAIN_HASH_MAX && platform::platform_id() != platform::PlatformId::Nt) main = NON_NT_MAIN_HASH_MAX;
  MainHashBytes = main;
  PawnHashBytes = pawn;
  PawnHashMask = static_cast<std::uint32_t>(pawn / sizeof(PawnHashEntry) - 1);
}

bool AllocMainHash() {
  // Frees the old table first, then tries the full size and one segment less after each failure,
  // down to one segment; false leaves no table at all.
  std::size_t size = MainHashBytes / HASH_SEGMENT_BYTES * HASH_SEGMENT_BYTES;
  if (size == 0) size = HASH_SEGMENT_BYTES;
  FreeMainHash();
  for (;;) {
    // The last segment's last bucket reaches BUCKET_SPILL_ENTRIES past the table: they are
    // allocated and cleared with it.
    void* raw = nullptr;
    void* block = platform::alloc_aligned_zeroed(size + BUCKET_SPILL_ENTRIES * sizeof(TranspositionEntry), &raw);
    if (block) {
      mainRaw = raw;
      mainBase = static_cast<TranspositionEntry*>(block);
      MainHashBytes = size;
      for (int k = 0; k < HASH_SEGMENTS; ++k)
        segments[k] = mainBase + (static_cast<std::uint64_t>(k) * HASH_SEGMENT_BYTES % size) / sizeof(TranspositionEntry);
      // Zero-filled memory does not count as cleared; only ClearMainHash sets the flag.
      MainHashClean = false;
      return true;
    }
    if (size == HASH_SEGMENT_BYTES) return false;
    size -= HASH_SEGMENT_BYTES;
  }
}

bool HashTablesPresent() { return mainBase != nullptr && pawnBase != nullptr; }

bool AllocPawnHash() {
  // At least 1 MB, floored to a power of two, with the mask taken from the final size before
  // anything is allocated.
  if (PawnHashBytes < MB) PawnHashBytes = MB;
  PawnHashBytes = FloorPowerOfTwo(PawnHashBytes);
  PawnHashMask = static_cast<std::uint32_t>(PawnHashBytes / sizeof(PawnHashEntry) - 1);
  FreePawnHash();
  void* raw = nullptr;
  void* block = platform::alloc_aligned_zeroed(PawnHashBytes, &raw);
  if (!block) return false;
  pawnRaw = raw;
  pawnBase = static_cast<PawnHashEntry*>(block);
  // The zero fill is followed by ClearPawnHash, which also writes entry 0's check.
  ClearPawnHash();
  return true;
}

void ClearMainHash() {
  if (!mainBase) return;
  // The spill entries past the last bucket are cleared with the table.
  const std::size_t entries = MainHashBytes / sizeof(TranspositionEntry) + BUCKET_SPILL_ENTRIES;
  for (std::size_t i = 0; i < entries; ++i) mainBase[i] = CLEARED_ENTRY;
  MainHashClean = true;
}

void ClearPawnHash() {
  if (!pawnBase) return;
  std::memset(static_cast<void*>(pawnBase), 0, PawnHashBytes);
  // Entry 0 alone gets PAWN_HASH_FIRST_CHECK after the zero fill.
  pawnBase[0].check = PAWN_HASH_FIRST_CHECK;
}

void FreeMainHash() {
  platform::free_aligned(mainRaw);
  mainRaw = nullptr;
  mainBase = nullptr;
  // Nulling the segments goes with nulling mainBase; ProbeHash and the stores check mainBase
  // before they reach HashBucket.
  for (auto& segment : segments) segment = nullptr;
}

void FreePawnHash() {
  platform::free_aligned(pawnRaw);
  pawnRaw = nullptr;
  pawnBase = nullptr;
}

void BuildAgeTable() {
  const int generation = CurrentGeneration();
  // With generation 5, g = 5 gives 0, g = 4 gives 4 and g = 6 gives (5 - 6) & 7 = 7, which is 28.
  for (int g = 0; g < 8; ++g) AgeTable[g] = static_cast<std::uint8_t>(4 * ((generation - g) & 7));
}

TranspositionEntry* HashBucket(std::uint64_t key) {
  const auto low = static_cast<std::uint32_t>(key);
  // The top byte of the key's low 32 bits picks the segment, and SEGMENT_ENTRY_MASK picks the
  // entry within it.
  return segments[low >> 24] + (low & SEGMENT_ENTRY_MASK);
}

HashResult ProbeHash(std::uint64_t key) {
  if (!mainBase) return HASH_NOT_FOUND;
  TranspositionEntry* bucket = HashBucket(key);
  const auto check = static_cast<std::uint32_t>(key >> 32);
  for (int i = 0; i < BUCKET_ENTRIES; ++i) {
    // Only the check word is loaded first; the full entry is read only on a match.
    if (LoadRelaxed(bucket[i].check) != check) continue;
    const TranspositionEntry entry = LoadEntry(bucket + i);
    // Only the generation byte is written: writing back the whole entry would undo a store
    // that came in since the load.
    StoreRelaxed(bucket[i].generation, CurrentGeneration());
    return {entry.lower, entry.upper, entry.lowerDepth, entry.upperDepth, entry.move, entry.flags};
  }
  return HASH_NOT_FOUND;
}

void StoreLowerWithMove(const PlyRecord* record, int score) {
  Store(record->key, StoreKind::LowerWithMove, record->depth, score, static_cast<std::uint16_t>(record->bestMove), 0,
        false);
}
void StoreLower(const PlyRecord* record, int score) {
  Store(record->key, StoreKind::Lower, record->depth, score, 0, 0, true);
}
void StoreUpperWithFlags(const PlyRecord* record, int score) {
  Store(record->key, StoreKind::UpperWithFlags, record->depth, score, 0, record->hashFlags, true);
}
void StoreExact(const PlyRecord* record, int score) {
  Store(record->key, StoreKind::Exact, record->depth, score, static_cast<std::uint16_t>(record->bestMove), 0, true);
}
void StoreUpper(const PlyRecord* record, int score) {
  Store(record->key, StoreKind::Upper, record->depth, score, 0, 0, true);
}

std::uint64_t ExclusionKey(const PlyRecord* record) {
  // The position's key XORed with keys for the hash move's from and to squares, giving a slot of
  // its own apart from the position's entry.
  return record->key ^ ExclusionKeys.from[MoveFrom(record->hashMove)] ^ ExclusionKeys.to[MoveTo(record->hashMove)];
}
void StoreExclusionLower(const PlyRecord* record, int score) {
  Store(ExclusionKey(record), StoreKind::Lower, record->depth, score, 0, 0, true);
}
void StoreExclusionLowerWithMove(const PlyRecord* record, int score) {
  Store(ExclusionKey(record), StoreKind::LowerWithMove, record->depth, score,
        static_cast<std::uint16_t>(record->bestMove), 0, true);
}

void StoreRootHash(const PlyRecord* root, EngineMove move, int score) {
  if (!mainBase) return;
  const std::int8_t depth = root->depth;
  const auto value = static_cast<std::int16_t>(score);
  bool found = false;
  TranspositionEntry entry;
  TranspositionEntry* slot = FindSlot(root->key, &found, &entry);
  if (!found) {
    // A fresh root entry takes the value as both bounds, the root depth in all four depth fields,
    // the current generation, no flags and the move.
    entry = {static_cast<std::uint32_t>(root->key >> 32), value, value, depth, depth, depth, depth, CurrentGeneration(),
             0, static_cast<std::uint16_t>(move)};
  } else {
    if (depth > entry.depth) entry.depth = depth;
    // An existing entry merges like an Exact store, except that the move is replaced only at a
    // depth of at least moveDepth.
    if (depth >= entry.moveDepth) {
      entry.move = static_cast<std::uint16_t>(move);
      entry.moveDepth = depth;
    }
    if (depth >= entry.upperDepth) {
      entry.upper = value;
      entry.upperDepth = depth;
    }
    if (depth >= entry.lowerDepth) {
      entry.lower = value;
      entry.lowerDepth = depth;
    }
  }
  SaveEntry(slot, entry);
}

PawnHashEntry* PawnHashSlot(std::uint64_t pawnKey) {
  if (!pawnBase) return nullptr;
  // The key's low 32 bits are masked to an entry index; the result is null while no pawn table
  // exists.
  return pawnBase + (static_cast<std::uint32_t>(pawnKey) & PawnHashMask);
}

}  // namespace zeltomax
