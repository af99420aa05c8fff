#pragma once
// The set of Syzygy tables found in the "SyzygyPath" directories: one entry per
// material signature, a hash from material key to entry, the files mapped lazily, and
// the cache of mapped DTZ tables.
//
// tb_init runs on the UCI thread while no search runs. Afterwards the registry is
// read-only except for the lazy set-up of a WDL table (under TBMutex, any search
// thread) and the DTZ cache (root probes and "print" only, one thread).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chess/types.h"
#include "platform/mapped_file.h"
#include "syzygy/tb_decoder.h"
#include "syzygy/tb_encoding.h"

namespace zelto {

constexpr int TBMAX_PIECE = 254;
constexpr int TBMAX_PAWN = 256;
constexpr int HSHMAX = 8;
constexpr int TB_HASH_BUCKETS = 1024;  // bucket = key >> 54
constexpr int TB_DTZ_SLOTS = 64;
constexpr std::uint32_t TB_WDL_MAGIC = 0x5d23e871;
constexpr std::uint32_t TB_DTZ_MAGIC = 0xa50c66d7;

// Set-up state of a table entry.
enum : std::uint8_t { TB_UNLOADED = 0, TB_READY = 1, TB_DISABLED = 2 };

// One table part for one side to move: its decoder and how its men are indexed.
struct TBPart {
  std::unique_ptr<TBDecoder> decoder;    // null when the file does not store this side
  std::uint64_t factors[TB_PIECES] = {};
  std::uint8_t pieces[TB_PIECES] = {};   // piece codes in the table's order
  std::uint8_t groups[TB_PIECES] = {};
};

// Fields every table entry starts with.
struct TBEntry {
  platform::MappedFile view;  // the mapped file, unmapped until first needed
  Key key = 0;                                 // material key of the table's name
  std::atomic<std::uint8_t> ready{TB_UNLOADED};  // written under TBMutex, read by every prober
  std::uint8_t men = 0;
  std::uint8_t symmetric = 0;  // the same material for both colours
  std::uint8_t hasPawns = 0;
  std::uint8_t encodingType = 0;  // pawnless: 0 three unique men lead, 2 the kings lead
  std::uint8_t pawns[2] = {};     // with pawns: the leading colour's count first

  // Drops the view and every decoder; the entry is empty again.
  void release();
};

struct TBPieceEntry : TBEntry {
  TBPart side[2];  // white to move, black to move
};

struct TBPawnEntry : TBEntry {
  TBPart file[4][2];  // [leading-pawn file a..d][side to move]
};

// A DTZ table stores one side to move (per leading-pawn file for pawn tables).
struct TBDtzEntry : TBEntry {
  TBPart file[4];  // pawnless tables use file[0]
  std::uint8_t flags[4] = {};
  std::uint16_t mapOffset[4][4] = {};  // start of each value map, from `map`
  std::uint8_t mapLength[4][4] = {};
  const std::uint8_t* map = nullptr;
};

struct TBHashEntry {
  std::atomic<Key> key{0};  // 0 after a failed set-up, so that lookups by it miss
  TBEntry* entry = nullptr;
};

struct TBDtzCacheSlot {
  Key key = 0;
  Key swappedKey = 0;
  std::unique_ptr<TBDtzEntry> entry;
};

// Largest number of men among the registered tables; 0 when none.
extern int TBLargest;
extern std::mutex TBMutex;
extern TBHashEntry TBHash[TB_HASH_BUCKETS][HSHMAX];
extern TBDtzCacheSlot TBDtzCache[TB_DTZ_SLOTS];

// (Re)builds the registry from ';'-separated directories and reports what it found.
void tb_init(const std::string& path);

// Every material text of three to six men, in registration order (KQvK, KRvK, ...).
std::vector<std::string> tb_material_names();
// Material key of a text such as "KRPvKR"; swapped keys the first side as black.
Key tb_name_key(const std::string& name, bool swapped);

// The entry registered for a material key (either orientation), or the null slot.
TBHashEntry* tb_find(Key key);

// Maps name + extension from the first directory that holds it as a file with contents.
platform::MappedFile::Status tb_open_file(platform::MappedFile& file, const std::string& name, const char* extension);
void tb_add_table(const std::string& name);
// Maps and sets up a WDL table; 0 when it is missing, unmappable or corrupt (disabled).
int tb_init_wdl(TBEntry& entry, const std::string& name);
// Sets up a mapped DTZ table; 0 when it is corrupt.
int tb_init_dtz(TBDtzEntry& entry, const std::string& name);
// Fills DTZ cache slot 0 with the DTZ table of a registered WDL table (entry null when
// the file is missing or broken).
void tb_load_dtz(const std::string& name, Key key, Key swappedKey);

}  // namespace zelto
