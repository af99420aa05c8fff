#pragma once
// The transposition table: one table shared by every search thread without locks.
// Buckets of four 16-byte entries fill one 64-byte cache line; the key's low bits pick
// the bucket and its high 32 bits recognise the entry.

#include <cstdint>
#include <string>

#include "chess/types.h"
#include "platform/memory_status.h"
#include "search/value.h"

namespace zelto {

// Bound in bits 0-1 of an entry's flag byte; bits 2-7 carry the node flags of the search.
constexpr std::uint8_t BOUND_NONE = 0;
constexpr std::uint8_t BOUND_LOWER = 1;
constexpr std::uint8_t BOUND_UPPER = 2;
constexpr std::uint8_t BOUND_EXACT = 3;

constexpr int TT_WAYS = 4;

// One entry as two 64-bit words. In the table both words are read and written with relaxed
// atomics, so a reader racing a writer may see one word of each entry: every hit is a hint
// (its move is tested for pseudo-legality before use, a wrong value costs only quality).
struct TTEntry {
  std::uint64_t keyMove;  // bits 0-31 the key's high half, 32-55 the move, 56-63 the flags
  std::uint64_t data;     // from bit 0: value, eval (16 bits each), threat white, threat black, depth, generation

  std::uint32_t key() const { return static_cast<std::uint32_t>(keyMove); }
  Move move() const { return static_cast<Move>(keyMove >> 32) & 0xffffff; }
  std::uint8_t flags() const { return static_cast<std::uint8_t>(keyMove >> 56); }
  int bound() const { return flags() & 3; }
  std::int16_t value() const { return static_cast<std::int16_t>(data); }
  std::int16_t eval() const { return static_cast<std::int16_t>(data >> 16); }
  // The evaluation's threat sums divided by 4.
  std::uint8_t threatWhite() const { return static_cast<std::uint8_t>(data >> 32); }
  std::uint8_t threatBlack() const { return static_cast<std::uint8_t>(data >> 40); }
  std::int8_t depth() const { return static_cast<std::int8_t>(data >> 48); }
  std::uint8_t generation() const { return static_cast<std::uint8_t>(data >> 56); }
};
static_assert(sizeof(TTEntry) == 16);

// Mate and tablebase values are stored relative to the node, so that a hit at another
// distance from the root reads the same distance to mate.
constexpr int value_to_tt(int v, int ply) { return v > VALUE_DECISIVE ? v + ply : v < -VALUE_DECISIVE ? v - ply : v; }
constexpr int value_from_tt(int v, int ply) { return v > VALUE_DECISIVE ? v - ply : v < -VALUE_DECISIVE ? v + ply : v; }

// Entries for a table of `megabytes` MB: four per bucket, buckets the largest power of two
// whose 64-byte lines fit (at least one bucket).
std::uint64_t tt_entry_count(std::int64_t megabytes);

// The report of a size that could not be had, without a line end.
std::string tt_allocation_failure(std::int64_t megabytes);

// Where a new block of `bytes` fits in the memory the process can have now (the machine's, within
// the process's limit; swap is no room), given the old table's `oldBytes` that it replaces:
// beside the old block, only once the old block is gone, or not at all.
enum class TableRoom { BESIDE_OLD, IN_PLACE_OF_OLD, REFUSED };
TableRoom tt_room(std::uint64_t bytes, std::uint64_t oldBytes, const platform::FreeMemory& memory);

// Every search thread reads the fields on every probe: they keep a cache line of their own,
// away from anything a thread writes while it searches.
class alignas(64) TransTable {
 public:
  TransTable() = default;
  ~TransTable();
  TransTable(const TransTable&) = delete;
  TransTable& operator=(const TransTable&) = delete;

  // Sizes and clears the table. A block that does not fit in the memory the machine has now
  // is not asked for; when the new block cannot be had, the table keeps its old size
  // (cleared) and the call answers false; the caller reports it. UCI thread, between searches.
  bool resize(std::int64_t megabytes);
  // The same with the machine's figures given (null: the allocation alone decides).
  bool resize(std::int64_t megabytes, const platform::FreeMemory* memory);
  // Zeroes every entry and restarts the generations. UCI thread, between searches.
  void clear();
  // A new search ages every entry by one generation. Worker thread, before the helpers start.
  void newSearch() { ++generation_; }

  // Copies the entry of `key` into *entry and marks it as used by this search; false when
  // the key has no entry.
  bool probe(Key key, TTEntry& entry);
  // Starts loading the bucket of `key` into the cache, so that its probe a little later
  // does not wait for memory.
  void prefetch(Key key) const { __builtin_prefetch(entries_ + (key & indexMask_)); }
  // Writes one result; a store without a move keeps the move already stored for the key.
  void store(Key key, Move move, std::int16_t value, std::int16_t eval, std::uint8_t threatWhite,
             std::uint8_t threatBlack, std::int8_t depth, std::uint8_t flags);
  // Per mille of the sampled entries that the current search wrote or found.
  int hashfull() const;

  std::uint64_t entryCount() const { return entryCount_; }
  std::uint8_t generation() const { return generation_; }
  const TTEntry* entries() const { return entries_; }

 private:
  // A zeroed block of `count` entries in place of the current one; false, with nothing
  // changed, when it cannot be had.
  bool allocate(std::uint64_t count);
  // Frees the block; the spare bucket serves until a block is had again.
  void release();

  std::uint64_t entryCount_ = 0;
  std::uint64_t indexMask_ = 0;  // key AND mask is the first entry of the key's bucket
  std::uint8_t generation_ = 0;  // written only between searches, read by every search thread
  void* rawBlock_ = nullptr;     // the allocation, kept for freeing
  TTEntry* entries_ = nullptr;   // the block from its first 64-byte boundary
  alignas(64) TTEntry spare_[TT_WAYS] = {};  // one bucket, for when no block can be had at all
};

}  // namespace zelto
