#include "search/trans_table.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <string>

#include "platform/aligned_memory.h"

namespace zelto {

namespace {

static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free);
static_assert(alignof(TTEntry) >= std::atomic_ref<std::uint64_t>::required_alignment);

// Every search thread reads and writes entries at once; each word is one relaxed atomic access.
inline std::uint64_t load(const std::uint64_t& word) {
  return std::atomic_ref<std::uint64_t>(const_cast<std::uint64_t&>(word)).load(std::memory_order_relaxed);
}
inline void save(std::uint64_t& word, std::uint64_t value) {
  std::atomic_ref<std::uint64_t>(word).store(value, std::memory_order_relaxed);
}

constexpr int GENERATION_SHIFT = 56;
constexpr std::uint64_t GENERATION_MASK = std::uint64_t{0xff} << GENERATION_SHIFT;
constexpr int HASHFULL_SAMPLE = 20000;

// What a table of `count` entries takes, the spare bytes for its alignment included.
std::uint64_t block_bytes(std::uint64_t count) { return count * sizeof(TTEntry) + 63; }

inline int bound_of(std::uint64_t keyMove) { return static_cast<int>(keyMove >> 56) & 3; }
inline std::uint8_t generation_of(std::uint64_t data) { return static_cast<std::uint8_t>(data >> GENERATION_SHIFT); }

}  // namespace

std::uint64_t tt_entry_count(std::int64_t megabytes) {
  // Sizes go up to 262144 MB, so the byte count needs 64 bits.
  const std::uint64_t bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(megabytes, 0)) << 20;
  const std::uint64_t buckets = std::max<std::uint64_t>(std::bit_floor(bytes / 64), 1);
  return buckets * TT_WAYS;
}

TransTable::~TransTable() { platform::free_aligned(rawBlock_); }

bool TransTable::resize(std::int64_t megabytes) {
  platform::FreeMemory memory;
  return resize(megabytes, platform::free_memory(memory) ? &memory : nullptr);
}

bool TransTable::resize(std::int64_t megabytes, const platform::FreeMemory* memory) {
  const std::uint64_t count = tt_entry_count(megabytes);
  if (count == entryCount_) {
    clear();
    return true;
  }
  const std::uint64_t oldCount = rawBlock_ ? entryCount_ : 0;
  const TableRoom room = memory ? tt_room(block_bytes(count), oldCount ? block_bytes(oldCount) : 0, *memory)
                                : TableRoom::BESIDE_OLD;
  // The old block goes first only when the new one cannot fit beside it, and comes back when
  // the new one cannot be had after all.
  if (room == TableRoom::IN_PLACE_OF_OLD) release();
  if (room != TableRoom::REFUSED && allocate(count)) return true;
  if (room == TableRoom::IN_PLACE_OF_OLD) allocate(oldCount);
  clear();
  return false;
}

bool TransTable::allocate(std::uint64_t count) {
  void* raw = nullptr;
  void* block = platform::alloc_aligned_zeroed(count * sizeof(TTEntry), &raw);
  if (!block) return false;
  // Every probe lands on a random line of the table; touching all of it here puts the page
  // faults between searches rather than into the first one.
  platform::advise_huge_pages(raw, block_bytes(count));
  std::memset(block, 0, count * sizeof(TTEntry));
  platform::free_aligned(rawBlock_);
  rawBlock_ = raw;
  entries_ = static_cast<TTEntry*>(block);
  entryCount_ = count;
  indexMask_ = (count - 1) & ~std::uint64_t{TT_WAYS - 1};
  generation_ = 0;
  return true;
}

void TransTable::release() {
  platform::free_aligned(rawBlock_);
  rawBlock_ = nullptr;
  entries_ = spare_;
  entryCount_ = TT_WAYS;
  indexMask_ = 0;
}

TableRoom tt_room(std::uint64_t bytes, std::uint64_t oldBytes, const platform::FreeMemory& memory) {
  // Zeroing a block that the system only promised would end the process when the memory is
  // not there (or is not the process's to have), so the block must fit in what is free now;
  // a sixteenth of it stays for the rest.
  auto fits = [bytes](std::uint64_t free) { return bytes <= free - free / 16; };
  const std::uint64_t free = std::min(memory.available, memory.limitRoom);
  if (fits(free)) return TableRoom::BESIDE_OLD;
  if (fits(free + std::min(oldBytes, UINT64_MAX - free))) return TableRoom::IN_PLACE_OF_OLD;
  return TableRoom::REFUSED;
}

std::string tt_allocation_failure(std::int64_t megabytes) {
  return "Could not allocate " + std::to_string(megabytes) + "mb for hashtable.";
}

void TransTable::clear() {
  if (entries_) std::memset(static_cast<void*>(entries_), 0, entryCount_ * sizeof(TTEntry));
  generation_ = 0;
}

bool TransTable::probe(Key key, TTEntry& entry) {
  TTEntry* const bucket = entries_ + (key & indexMask_);
  const auto key32 = static_cast<std::uint32_t>(key >> 32);
  for (int i = 0; i < TT_WAYS; ++i) {
    const std::uint64_t keyMove = load(bucket[i].keyMove);
    // An empty entry is no hit, even for a key whose high half is zero.
    if (static_cast<std::uint32_t>(keyMove) != key32 || bound_of(keyMove) == BOUND_NONE) continue;
    std::uint64_t data = load(bucket[i].data);
    if (generation_of(data) != generation_) {
      // A failed exchange means another thread rewrote the entry just now: it is current anyway.
      const std::uint64_t refreshed = (data & ~GENERATION_MASK) | (std::uint64_t{generation_} << GENERATION_SHIFT);
      std::atomic_ref<std::uint64_t>(bucket[i].data)
          .compare_exchange_strong(data, refreshed, std::memory_order_relaxed, std::memory_order_relaxed);
      data = refreshed;
    }
    entry.keyMove = keyMove;
    entry.data = data;
    return true;
  }
  return false;
}

void TransTable::store(Key key, Move move, std::int16_t value, std::int16_t eval, std::uint8_t threatWhite,
                       std::uint8_t threatBlack, std::int8_t depth, std::uint8_t flags) {
  TTEntry* const bucket = entries_ + (key & indexMask_);
  const auto key32 = static_cast<std::uint32_t>(key >> 32);

  TTEntry* target = nullptr;
  std::uint64_t oldKeyMove = 0;
  TTEntry* candidate = bucket;
  int candidateScore = 0;
  for (int i = 0; i < TT_WAYS; ++i) {
    const std::uint64_t keyMove = load(bucket[i].keyMove);
    if (static_cast<std::uint32_t>(keyMove) == key32 || bound_of(keyMove) == BOUND_NONE) {
      target = &bucket[i];
      oldKeyMove = keyMove;
      break;
    }
    // Shallow results of earlier searches make room first.
    const std::uint64_t data = load(bucket[i].data);
    const int score = static_cast<std::int8_t>(data >> 48) + (generation_of(data) == generation_ ? 8 : 0);
    if (i == 0 || score < candidateScore) {
      candidate = &bucket[i];
      candidateScore = score;
    }
  }

  Move stored = move & 0xffffff;
  if (target && move == MOVE_NONE) stored = static_cast<Move>(oldKeyMove >> 32) & 0xffffff;
  if (!target) target = candidate;

  const std::uint64_t keyMove = key32 | (std::uint64_t{stored} << 32) | (std::uint64_t{flags} << 56);
  const std::uint64_t data =
      std::uint64_t{static_cast<std::uint16_t>(value)} | (std::uint64_t{static_cast<std::uint16_t>(eval)} << 16) |
      (std::uint64_t{threatWhite} << 32) | (std::uint64_t{threatBlack} << 40) |
      (std::uint64_t{static_cast<std::uint8_t>(depth)} << 48) | (std::uint64_t{generation_} << GENERATION_SHIFT);
  save(target->keyMove, keyMove);
  save(target->data, data);
}

int TransTable::hashfull() const {
  const auto n = static_cast<int>(std::min<std::uint64_t>(entryCount_, HASHFULL_SAMPLE));
  if (n == 0) return 0;
  int count = 0;
  // Only entries in use count: a cleared table has generation 0 everywhere yet holds nothing.
  for (int i = 0; i < n; ++i)
    if (bound_of(load(entries_[i].keyMove)) != BOUND_NONE && generation_of(load(entries_[i].data)) == generation_)
      ++count;
  return (count * 1000 + n / 2) / n;
}

}  // namespace zelto
