#pragma once
// Zeltomax's two hash tables: the main TranspositionTable of bounds, depths and moves, seen
// through 256 segments of 4 MB so that any multiple of 4 MB is used whole, and the
// PawnHashTable of the evaluation. Sized from the host's hash setting, allocated and cleared
// while no search runs. During a search only the search thread stores; the service thread
// probes without a lock and writes nothing but the generation byte of an entry it hits, so the
// search always reads whole entries. The service thread takes only the move from a probe: a torn
// entry may hand it a move of another position. TestPseudoLegal rejects one that cannot be
// played there; one that can is played on the service thread's own records, so the worst it
// does is an odd continuation at the end of the reported service line.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "nativeengine/ply_record.h"

namespace zeltomax {

constexpr std::int16_t NO_LOWER_BOUND = -32767;
constexpr std::int16_t NO_UPPER_BOUND = 32767;
constexpr std::int8_t NO_DEPTH = -64;
constexpr std::uint8_t HASH_NULL_VERIFY_FAILED = 0x20;  // entry flag: the null-move verification failed here

struct TranspositionEntry {
  std::uint32_t check;     // the high 32 bits of the key
  std::int16_t lower;      // lower-bound score, NO_LOWER_BOUND for none
  std::int16_t upper;      // upper-bound score, NO_UPPER_BOUND for none
  std::int8_t lowerDepth;  // half plies; NO_DEPTH for none
  std::int8_t upperDepth;
  std::int8_t depth;       // the largest depth stored (replacement key)
  std::int8_t moveDepth;   // the depth at which the move was stored
  std::uint8_t generation;  // HashGeneration at the last store or probe hit
  std::uint8_t flags;
  std::uint16_t move;      // from-to-kind word, 0 for none
};
static_assert(sizeof(TranspositionEntry) == 16);

constexpr TranspositionEntry CLEARED_ENTRY = {0, NO_LOWER_BOUND, NO_UPPER_BOUND, NO_DEPTH, NO_DEPTH, NO_DEPTH,
                                              NO_DEPTH, 0, 0, 0};

constexpr std::size_t HASH_SEGMENT_BYTES = std::size_t{4} << 20;
constexpr int HASH_SEGMENTS = 256;
constexpr std::uint32_t SEGMENT_ENTRY_MASK = 0x3ffff;
// The bucket of the last index of a segment reaches this many entries past the segment.
constexpr int BUCKET_SPILL_ENTRIES = 3;
constexpr int BUCKET_ENTRIES = 4;

// Sizes in bytes; MainHashBytes is a multiple of 4 MB from 4 MB to 1 GB, PawnHashBytes a power
// of two of at least 1 MB. Written by the command threads while no search runs.
extern std::size_t MainHashBytes;
extern std::size_t PawnHashBytes;
extern std::uint32_t PawnHashMask;
// The 3-bit generation of the main table, advanced by the driver before each search.
extern std::atomic<std::uint8_t> HashGeneration;
// age[g] = 4 * ((HashGeneration - g) & 7): older entries are the first victims.
extern std::uint8_t AgeTable[8];
// Set by ClearMainHash, reset by an allocation: the driver clears an unclean table before a search.
extern bool MainHashClean;

// The evaluation's pawn entry (32 bytes): the check word first.
struct PawnHashEntry {
  std::uint32_t check;
  std::uint32_t structure;  // packed structure score
  std::int16_t shelter[2];  // by colour
  std::uint8_t scaleIndex[2];
  std::int8_t colourBalance[2];
  std::uint64_t passedPawns;
  std::uint32_t sequence;  // count of the writes, odd while one is under way
  std::uint32_t unused;
};
static_assert(sizeof(PawnHashEntry) == 32);
constexpr std::uint32_t PAWN_HASH_FIRST_CHECK = 0xaaaaaaaa;  // the check word of a cleared first entry

// The result of a probe or of the draw test.
struct HashResult {
  std::int16_t lower;
  std::int16_t upper;
  std::int8_t lowerDepth;
  std::int8_t upperDepth;
  std::uint16_t move;
  std::uint8_t flags;
};
constexpr std::int8_t RESULT_NOT_FOUND_DEPTH = -128;
constexpr std::int8_t RESULT_DRAW_DEPTH = 127;
constexpr std::int8_t RESULT_REVERSAL_DEPTH = 126;
constexpr HashResult HASH_NOT_FOUND = {NO_LOWER_BOUND, NO_UPPER_BOUND, RESULT_NOT_FOUND_DEPTH,
                                       RESULT_NOT_FOUND_DEPTH, 0, 0};

// Sets PawnHashBytes, MainHashBytes and the pawn mask from a requested size in KB.
void ComputeHashSizes(std::int64_t kilobytes);
// Allocates the main table, 4 MB less per failed attempt down to 4 MB; false when even that fails.
bool AllocMainHash();
bool AllocPawnHash();
void ClearMainHash();
void ClearPawnHash();
void FreeMainHash();
void FreePawnHash();
// Both tables are allocated (a failed resize can leave either missing).
bool HashTablesPresent();

// Rebuilds AgeTable from HashGeneration.
void BuildAgeTable();

// The four entries of a key's bucket (the low word picks the segment and the place).
TranspositionEntry* HashBucket(std::uint64_t key);
// A hit's bounds, depths, move and flags (its generation becomes the current one), or HASH_NOT_FOUND.
HashResult ProbeHash(std::uint64_t key);

// The store family: the record's key and depth, `score`, and for the move variants the
// record's bestMove.
void StoreLowerWithMove(const PlyRecord* record, int score);
void StoreLower(const PlyRecord* record, int score);
void StoreUpperWithFlags(const PlyRecord* record, int score);
void StoreExact(const PlyRecord* record, int score);
void StoreUpper(const PlyRecord* record, int score);
// The same under the exclusion key of the record's hash move (the singular test).
void StoreExclusionLower(const PlyRecord* record, int score);
void StoreExclusionLowerWithMove(const PlyRecord* record, int score);
std::uint64_t ExclusionKey(const PlyRecord* record);
// The iteration's best root score `score` as both bounds with `move` at the root's depth.
void StoreRootHash(const PlyRecord* root, EngineMove move, int score);

// The entry of a pawn key in the PawnHashTable.
PawnHashEntry* PawnHashSlot(std::uint64_t pawnKey);

}  // namespace zeltomax
