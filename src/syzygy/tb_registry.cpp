/*
 * Keeps the list of Syzygy tables found on the configured path and maps their files when asked.
 * tb_init splits the path into directories, drops every registered table and tries each name from
 * tb_material_names. tb_add_table registers a name whose WDL file opens, under its material key
 * and the colour-swapped key, in a fixed-size hash. tb_init_wdl maps a WDL file and parses each
 * part's piece order, group factors and decoder areas. tb_load_dtz builds a DTZ entry in the first
 * cache slot from a registered WDL entry; any failed check reports a corrupted table and returns
 * 0.
 */
#include "syzygy/tb_registry.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "chess/zobrist.h"
#include "platform/console.h"

namespace zelto {

// Most men of any registered table; tb_init resets it to 0.
int TBLargest = 0;
std::mutex TBMutex;
// Indexed by the key's top 10 bits; each bucket fills its HSHMAX slots front to back, and a slot
// with no entry is free.
TBHashEntry TBHash[TB_HASH_BUCKETS][HSHMAX];
// tb_init clears every slot; tb_load_dtz fills only the first.
TBDtzCacheSlot TBDtzCache[TB_DTZ_SLOTS];

namespace {

struct {
  std::string text;  // the "SyzygyPath" value with every ';' made a terminator
  // Pointers into text, one per non-empty directory, in path order; they stay valid while text is
  // unchanged.
  std::vector<const char*> directories;
} TBPaths;

// Fixed pools: tb_add_table hands out the next free entry and tb_init empties both.
TBPieceEntry TBPieceEntries[TBMAX_PIECE];
TBPawnEntry TBPawnEntries[TBMAX_PAWN];
int TBPieceCount = 0;
int TBPawnCount = 0;
bool indicesBuilt = false;

// Directory, '/', name and extension must fit this buffer; a longer text is not tried.
constexpr std::size_t TB_PATH_BUFFER = 264;

// False when the text was cut to fit, so a truncated path is never opened.
bool make_path(char (&path)[TB_PATH_BUFFER], const char* directory, const std::string& name, const char* extension) {
  const int length = std::snprintf(path, sizeof path, "%s/%s%s", directory, name.c_str(), extension);
  return length >= 0 && static_cast<std::size_t>(length) < sizeof path;
}

void tb_message(const char* format, ...) {
  // Longer messages are cut at 511 characters.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  platform::write_lines(text);
}

// Men of a material text by piece code, white's before the 'v'.
void count_men(const std::string& name, int counts[16]) {
  // A letter's index here is the piece type; black's men are counted 8 higher. Example: "KRvKP"
  // sets counts 6, 4, 14 and 9 to 1.
  static constexpr char LETTERS[] = " PNBRQK";
  std::memset(counts, 0, 16 * sizeof(int));
  int colour = 0;
  for (const char c : name) {
    if (c == 'v') {
      colour = 8;
      continue;
    }
    if (const char* p = std::strchr(LETTERS + 1, c)) ++counts[colour + static_cast<int>(p - LETTERS)];
  }
}

// Runs before the entry's view is unmapped in the two functions below, so no decoder outlives the
// bytes it points into.
void release_part(TBPart& part) { part.decoder.reset(); }

void release_piece(TBPieceEntry& e) {
  for (TBPart& part : e.side) release_part(part);
  e.release();
}

void release_pawn(TBPawnEntry& e) {
  for (auto& file : e.file)
    for (TBPart& part : file) release_part(part);
  e.release();
}

// Reads the table's files in order; every area taken lies inside the view.
struct FileCursor {
  const std::uint8_t* base;
  std::size_t size;
  // Offset of the next unread byte; align may push it past size, which has() then refuses.
  std::size_t pos;

  // Checking pos first lets the subtraction run without wrapping, so a huge byte count cannot
  // pass.
  bool has(std::uint64_t bytes) const { return pos <= size && bytes <= size - pos; }
  const std::uint8_t* at() const { return base + pos; }
  const std::uint8_t* end() const { return base + size; }
  // Offsets count from the start of the file; the view starts on a page boundary.
  void align(std::size_t alignment) { pos = (pos + alignment - 1) & ~(alignment - 1); }
  // On failure nothing moves and area is left as it was.
  bool take(std::uint64_t bytes, const std::uint8_t** area) {
    if (!has(bytes)) return false;
    *area = base + pos;
    pos += static_cast<std::size_t>(bytes);
    return true;
  }
};

// The colour whose pawns lead is the colour of the file's first man; the registry's
// guess from the name is replaced by what the file says. Returns the leading pawns'
// piece code, -1 when the file does not start with pawns of the table.
int read_leading_pawns(TBEntry& e, const FileCursor& cursor, const int counts[16]) {
  // The piece order starts after one order byte, or two when both colours have pawns.
  const unsigned orderBytes = 1u + (counts[make_piece(WHITE, PAWN)] > 0 && counts[make_piece(BLACK, PAWN)] > 0);
  if (!cursor.has(orderBytes + 1)) return -1;
  // Low nibble: the code of the first man in the first side's order.
  const int code = cursor.at()[orderBytes] & 0x0f;
  if (type_of(code) != PAWN || counts[code] == 0) return -1;
  e.pawns[0] = static_cast<std::uint8_t>(counts[code]);
  // code ^ 8 is the same piece of the other colour in count_men's layout. Example: KPPvKP, guessed
  // with black leading, gets pawns 2 and 1 when the file starts with a white pawn.
  e.pawns[1] = static_cast<std::uint8_t>(counts[code ^ 8]);
  return code;
}

// One side's piece order from a nibble of each byte: valid codes, like men together, and
// exactly the table's material.
bool read_piece_order(const std::uint8_t* bytes, int men, int shift, const int counts[16], std::uint8_t* pieces) {
  // A code already seen may only continue the run just before it.
  int seen[16] = {};
  for (int i = 0; i < men; ++i) {
    const int code = (bytes[i] >> shift) & 0x0f;
    const int type = code & 7;
    if (type < 1 || type > 6) return false;
    if (i > 0 && code != pieces[i - 1] && seen[code]) return false;
    ++seen[code];
    pieces[i] = static_cast<std::uint8_t>(code);
  }
  // Every code, absent ones included, must match the name's counts, so no man is missing or extra.
  for (int c = 0; c < 16; ++c)
    if (seen[c] != counts[c]) return false;
  return true;
}

bool setup_piece_part(TBPart& part, const TBEntry& e, const std::uint8_t* header, int shift, const int counts[16],
                      std::uint64_t* size) {
  // Header byte 0 holds the order nibble and the next men bytes the piece codes; both sides share
  // these bytes, each in its own nibble.
  if (!read_piece_order(header + 1, e.men, shift, counts, part.pieces)) return false;
  // Encoding type 0 indexes the first three men as distinct unique men, so a repeat among them is
  // corrupt.
  if (e.encodingType == 0 && (part.pieces[0] == part.pieces[1] || part.pieces[1] == part.pieces[2] ||
                              part.pieces[0] == part.pieces[2]))
    return false;
  tb_group_sizes_piece(e.men, e.encodingType, part.pieces, part.groups);
  *size = tb_group_factors_piece(part.factors, e.men, (header[0] >> shift) & 0x0f, part.groups, e.encodingType);
  // A size of 0 means the order nibble could not be met.
  return *size != 0;
}

bool setup_pawn_part(TBPart& part, const TBEntry& e, const std::uint8_t* header, int shift, const int counts[16],
                     int leading, int file, std::uint64_t* size) {
  const int orderBytes = 1 + (e.pawns[1] > 0);
  if (!read_piece_order(header + orderBytes, e.men, shift, counts, part.pieces)) return false;
  // Every part leads with the same pawns, then has the other colour's pawns.
  for (int i = 0; i < e.pawns[0] + e.pawns[1]; ++i)
    if (part.pieces[i] != (i < e.pawns[0] ? leading : (leading ^ 8))) return false;
  const int order1 = (header[0] >> shift) & 0x0f;
  // Without a second pawn group, 0x0f makes tb_group_factors_pawn count that order as met; when
  // the group exists, 0x0f is refused.
  const int order2 = e.pawns[1] ? (header[1] >> shift) & 0x0f : 0x0f;
  if (e.pawns[1] && order2 == 0x0f) return false;
  tb_group_sizes_pawn(e.men, e.pawns, part.pieces, part.groups);
  *size = tb_group_factors_pawn(part.factors, e.men, order1, order2, part.groups, file);
  return *size != 0;
}

// Reads the decoder headers of `count` parts, then places their areas: all sparse
// indexes, all block lengths, then the blocks, each on a 64-byte boundary.
bool setup_decoders(FileCursor& cursor, TBPart* const* parts, const std::uint64_t* sizes, int count,
                    TBAreaSizes* areas, std::uint8_t* flags) {
  // Headers sit back to back; each parse returns where the next begins, and the areas follow the
  // last one.
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* next = nullptr;
    std::uint8_t partFlags = 0;
    parts[i]->decoder = tb_setup_decoder(cursor.at(), cursor.end(), sizes[i], &areas[i], &partFlags, &next);
    if (!parts[i]->decoder) return false;
    // Only the DTZ parser asks for the flags.
    if (flags) flags[i] = partFlags;
    cursor.pos = static_cast<std::size_t>(next - cursor.base);
  }
  return true;
}

// The file stores every part's sparse index, then every part's block lengths, then the blocks, so
// the parts are walked three times in this order.
bool place_areas(FileCursor& cursor, TBPart* const* parts, const TBAreaSizes* areas, int count) {
  for (int i = 0; i < count; ++i)
    if (!cursor.take(areas[i].sparseIndex, &parts[i]->decoder->sparseIndex)) return false;
  for (int i = 0; i < count; ++i)
    if (!cursor.take(areas[i].blockLengths, &parts[i]->decoder->blockLengths)) return false;
  for (int i = 0; i < count; ++i) {
    // The view starts on a page boundary, so a 64-aligned offset is a 64-aligned address.
    cursor.align(64);
    if (!cursor.take(areas[i].blocks, &parts[i]->decoder->data)) return false;
  }
  return true;
}

bool check_magic(const platform::MappedFile& file, std::uint32_t magic) {
  // Four magic bytes plus the flags byte at offset 4, which the parsers read without a further
  // check.
  if (file.size() < 5) return false;
  std::uint32_t word;
  std::memcpy(&word, file.data(), 4);
  return word == magic;
}

bool parse_wdl(TBEntry& entry, const int counts[16]) {
  FileCursor cursor{entry.view.data(), entry.view.size(), 5};
  const std::uint8_t fileFlags = cursor.base[4];
  // Flag bit 0 gives a part per side to move; flag bit 1 must agree with whether the name has
  // pawns.
  const int sides = (fileFlags & 1) ? 2 : 1;
  if (((fileFlags & 2) != 0) != (entry.hasPawns != 0)) return false;

  // At most 4 files times 2 sides.
  TBPart* parts[8];
  std::uint64_t sizes[8];
  int count = 0;
  if (!entry.hasPawns) {
    auto& e = static_cast<TBPieceEntry&>(entry);
    // One order byte plus one byte per man, shared by both sides.
    if (!cursor.has(e.men + 1u)) return false;
    for (int s = 0; s < sides; ++s) {
      if (!setup_piece_part(e.side[s], e, cursor.at(), 4 * s, counts, &sizes[count])) return false;
      parts[count++] = &e.side[s];
    }
    cursor.pos += e.men + 1u;
  } else {
    auto& e = static_cast<TBPawnEntry&>(entry);
    const int leading = read_leading_pawns(e, cursor, counts);
    if (leading < 0) return false;
    const unsigned headerBytes = e.men + 1u + (e.pawns[1] > 0);
    // All four files' headers are checked at once before any is read.
    if (!cursor.has(4 * headerBytes)) return false;
    for (int f = 0; f < 4; ++f) {
      for (int s = 0; s < sides; ++s) {
        if (!setup_pawn_part(e.file[f][s], e, cursor.at(), 4 * s, counts, leading, f, &sizes[count])) return false;
        parts[count++] = &e.file[f][s];
      }
      cursor.pos += headerBytes;
    }
  }
  // Decoder headers start on an even offset.
  cursor.align(2);
  TBAreaSizes areas[8];
  return setup_decoders(cursor, parts, sizes, count, areas, nullptr) && place_areas(cursor, parts, areas, count);
}

bool parse_dtz(TBDtzEntry& e, const int counts[16]) {
  FileCursor cursor{e.view.data(), e.view.size(), 5};
  const std::uint8_t fileFlags = cursor.base[4];
  if (((fileFlags & 2) != 0) != (e.hasPawns != 0)) return false;
  // A DTZ file holds one side: one part, or one per pawn file.
  const int files = e.hasPawns ? 4 : 1;

  TBPart* parts[4];
  std::uint64_t sizes[4];
  const int leading = e.hasPawns ? read_leading_pawns(e, cursor, counts) : 0;
  if (leading < 0) return false;
  const unsigned headerBytes = e.men + 1u + (e.hasPawns && e.pawns[1] > 0);
  if (!cursor.has(files * headerBytes)) return false;
  for (int f = 0; f < files; ++f) {
    const bool ok = e.hasPawns ? setup_pawn_part(e.file[f], e, cursor.at(), 0, counts, leading, f, &sizes[f])
                               : setup_piece_part(e.file[f], e, cursor.at(), 0, counts, &sizes[f]);
    if (!ok) return false;
    parts[f] = &e.file[f];
    cursor.pos += headerBytes;
  }
  cursor.align(2);
  TBAreaSizes areas[4];
  // Flags are kept per part; bit 1 marks a part with value maps.
  if (!setup_decoders(cursor, parts, sizes, files, areas, e.flags)) return false;

  // Value maps: four per mapped part, each a length byte and that many values.
  e.map = cursor.at();
  const std::size_t mapStart = cursor.pos;
  for (int f = 0; f < files; ++f) {
    if (!(e.flags[f] & 2)) continue;
    for (int i = 0; i < 4; ++i) {
      // The length byte must exist before it is read, then its values must fit.
      if (!cursor.has(1) || !cursor.has(1u + cursor.at()[0])) return false;
      e.mapLength[f][i] = cursor.at()[0];
      // e.map + mapOffset is the map's first value, past its length byte. Example: a first map of
      // length 3 gets offset 1 and the next offset 5.
      e.mapOffset[f][i] = static_cast<std::uint16_t>(cursor.pos + 1 - mapStart);
      cursor.pos += 1u + e.mapLength[f][i];
    }
  }
  // The decoder areas resume on an even offset.
  cursor.align(2);
  return place_areas(cursor, parts, areas, files);
}

void insert_hash(Key key, TBEntry* entry) {
  TBHashEntry* bucket = TBHash[key >> 54];
  for (int i = 0; i < HSHMAX; ++i)
    if (!bucket[i].entry) {
      bucket[i].key.store(key, std::memory_order_relaxed);
      bucket[i].entry = entry;
      return;
    }
  // A full bucket ends the program instead of dropping the table.
  tb_message("HSHMAX too low!\n");
  platform::fatal_exit(1);
}

}  // namespace

// The entry stays in the hash, marked unloaded.
void TBEntry::release() {
  view.unmap();
  ready.store(TB_UNLOADED, std::memory_order_relaxed);
}

std::vector<std::string> tb_material_names() {
  // Within a side, letters keep this order, pawns last; non-decreasing indices name each material
  // once.
  static constexpr char P[] = "KQRBNP";
  std::vector<std::string> names;
  auto add = [&names](std::string white, std::string black) { names.push_back("K" + white + "vK" + black); };
  auto s = [](int i) { return std::string(1, P[i]); };
  // Groups in turn: KXvK, KXvKY, KXYvK, KXYvKZ, KXYZvK, KXYvKZW, KXYZvKW, KXYZWvK, up to six men.
  for (int i = 1; i < 6; ++i) add(s(i), "");
  // j >= i lists KQvKR but not KRvKQ, its colour swap; tb_add_table registers both keys.
  for (int i = 1; i < 6; ++i)
    for (int j = i; j < 6; ++j) add(s(i), s(j));
  for (int i = 1; i < 6; ++i)
    for (int j = i; j < 6; ++j) add(s(i) + s(j), "");
  for (int i = 1; i < 6; ++i)
    for (int j = i; j < 6; ++j)
      for (int k = 1; k < 6; ++k) add(s(i) + s(j), s(k));
  for (int i = 1; i < 6; ++i)
    for (int j = i; j < 6; ++j)
      for (int k = j; k < 6; ++k) add(s(i) + s(j) + s(k), "");
  for (int i = 1; i < 6; ++i)
    for (int j = i; j < 6; ++j)
      for (int k = i; k < 6; ++k)
        for (int l = (i == k) ? j : k; l < 6; ++l) add(s(i) + s(j), s(k) + s(l));
  for (int i = 1; i < 6; ++i)
    for (int j = i; j < 6; ++j)
      for (int k = j; k < 6; ++k)
        for (int l = 1; l < 6; ++l) add(s(i) + s(j) + s(k), s(l));
  for (int i = 1; i < 6; ++i)
    for (int j = i; j < 6; ++j)
      for (int k = j; k < 6; ++k)
        for (int l = k; l < 6; ++l) add(s(i) + s(j) + s(k) + s(l), "");
  return names;
}

// Each man XORs the Zobrist key of its piece and its ordinal among like men, so the key depends
// only on material; swapped exchanges the colours.
Key tb_name_key(const std::string& name, bool swapped) {
  int counts[16];
  count_men(name, counts);
  Key key = 0;
  for (int code = 0; code < 16; ++code) {
    const int piece = swapped ? code ^ 8 : code;
    // Example: KRvK XORs ZobristPiece[6][0], [4][0] and [14][0].
    for (int i = 0; i < counts[code]; ++i) key ^= ZobristPiece[piece][i];
  }
  return key;
}

TBHashEntry* tb_find(Key key) {
  TBHashEntry* bucket = TBHash[key >> 54];
  for (int i = 0; i < HSHMAX; ++i)
    if (bucket[i].key.load(std::memory_order_relaxed) == key && bucket[i].entry) return &bucket[i];
  return nullptr;
}

platform::MappedFile::Status tb_open_file(platform::MappedFile& file, const std::string& name,
                                          const char* extension) {
  char path[TB_PATH_BUFFER];
  for (const char* directory : TBPaths.directories) {
    if (!make_path(path, directory, name, extension)) continue;
    const auto status = file.map(path);
    // A file found but not mapped ends the search with that status instead of trying later
    // directories.
    if (status != platform::MappedFile::NOT_FOUND) return status;
  }
  return platform::MappedFile::NOT_FOUND;
}

void tb_add_table(const std::string& name) {
  char path[TB_PATH_BUFFER];
  bool found = false;
  for (const char* directory : TBPaths.directories)
    if ((found = make_path(path, directory, name, ".rtbw") && platform::file_opens(path))) break;
  if (!found) return;

  int counts[16];
  count_men(name, counts);
  int men = 0;
  for (const int c : counts) men += c;
  const Key key = tb_name_key(name, false);
  const Key swappedKey = tb_name_key(name, true);
  const int whitePawns = counts[make_piece(WHITE, PAWN)], blackPawns = counts[make_piece(BLACK, PAWN)];

  TBEntry* entry;
  if (whitePawns + blackPawns > 0) {
    if (TBPawnCount == TBMAX_PAWN) {
      tb_message("TBMAX_PAWN limit too low!\n");
      platform::fatal_exit(1);
    }
    TBPawnEntry& e = TBPawnEntries[TBPawnCount++];
    // The colour with fewer pawns (but some) leads.
    const bool blackLeads = blackPawns > 0 && (whitePawns == 0 || blackPawns < whitePawns);
    e.pawns[0] = static_cast<std::uint8_t>(blackLeads ? blackPawns : whitePawns);
    e.pawns[1] = static_cast<std::uint8_t>(blackLeads ? whitePawns : blackPawns);
    entry = &e;
  } else {
    if (TBPieceCount == TBMAX_PIECE) {
      tb_message("TBMAX_PIECE limit too low!\n");
      platform::fatal_exit(1);
    }
    TBPieceEntry& e = TBPieceEntries[TBPieceCount++];
    int unique = 0;
    for (const int c : counts) unique += c == 1;
    // Type 0 needs three men alone of their kind, otherwise the two kings lead. Example: KRvK is
    // type 0, KRRvK type 2.
    e.encodingType = unique >= 3 ? 0 : 2;
    entry = &e;
  }
  entry->key = key;
  entry->ready.store(TB_UNLOADED, std::memory_order_relaxed);
  entry->men = static_cast<std::uint8_t>(men);
  // Equal keys mean the material reads the same with colours swapped, as in KRvKR; it is hashed
  // once.
  entry->symmetric = key == swappedKey;
  entry->hasPawns = whitePawns + blackPawns > 0;
  if (men > TBLargest) TBLargest = men;
  insert_hash(key, entry);
  if (!entry->symmetric) insert_hash(swappedKey, entry);
}

int tb_init_wdl(TBEntry& entry, const std::string& name) {
  using platform::MappedFile;
  const MappedFile::Status status = tb_open_file(entry.view, name, ".rtbw");
  if (status == MappedFile::NOT_FOUND) {
    tb_message("Could not find %s.rtbw\n", name.c_str());
    return 0;
  }
  // A file that cannot be mapped disables its table like a corrupted one.
  if (status == MappedFile::VIEW_FAILED) {
    tb_message("MapViewOfFile() failed, name = %s%s, error = %lu.\n", name.c_str(), ".rtbw",
               static_cast<unsigned long>(entry.view.error()));
    return 0;
  }
  int counts[16];
  count_men(name, counts);
  // check_magic first, so the parser sees a view that holds the flags byte.
  if (!check_magic(entry.view, TB_WDL_MAGIC) || !parse_wdl(entry, counts)) {
    tb_message("Corrupted table.\n");
    // Drops any decoders already built and unmaps the file; the entry stays registered, marked
    // unloaded.
    if (entry.hasPawns)
      release_pawn(static_cast<TBPawnEntry&>(entry));
    else
      release_piece(static_cast<TBPieceEntry&>(entry));
    return 0;
  }
  return 1;
}

int tb_init_dtz(TBDtzEntry& entry, const std::string& name) {
  // A view with no data gives 0 without a message.
  if (!entry.view.data()) return 0;
  int counts[16];
  count_men(name, counts);
  // Nothing is released here; tb_load_dtz drops the whole entry when this fails.
  if (!check_magic(entry.view, TB_DTZ_MAGIC) || !parse_dtz(entry, counts)) {
    tb_message("Corrupted table.\n");
    return 0;
  }
  return 1;
}

void tb_load_dtz(const std::string& name, Key key, Key swappedKey) {
  using platform::MappedFile;
  // Only slot 0 is used; its keys are set first, so a failed load leaves the keys with no entry.
  TBDtzCacheSlot& slot = TBDtzCache[0];
  slot.key = key;
  slot.swappedKey = swappedKey;
  slot.entry.reset();
  const TBHashEntry* found = tb_find(key);
  // Without a registered WDL table there is no DTZ entry.
  if (!found) return;
  const TBEntry& wdl = *found->entry;

  auto entry = std::make_unique<TBDtzEntry>();
  const MappedFile::Status status = tb_open_file(entry->view, name, ".rtbz");
  if (status == MappedFile::VIEW_FAILED)
    tb_message("MapViewOfFile() failed, name = %s%s, error = %lu.\n", name.c_str(), ".rtbz",
               static_cast<unsigned long>(entry->view.error()));
  // Copied from the WDL entry; parse_dtz rechecks hasPawns against the file's flags and, for pawn
  // tables, sets pawns from the file.
  entry->key = wdl.key;
  entry->men = wdl.men;
  entry->symmetric = wdl.symmetric;
  entry->hasPawns = wdl.hasPawns;
  entry->encodingType = wdl.encodingType;
  entry->pawns[0] = wdl.pawns[0];
  entry->pawns[1] = wdl.pawns[1];
  // On failure the entry is destroyed when this function returns.
  if (tb_init_dtz(*entry, name)) {
    entry->ready.store(TB_READY, std::memory_order_relaxed);
    slot.entry = std::move(entry);
  }
}

void tb_init(const std::string& path) {
  // The index tables depend on nothing else, so they are built once.
  if (!indicesBuilt) {
    tb_init_indices();
    indicesBuilt = true;
  }
  // The new path, the room for its list and the table names are had before anything goes: a
  // path there is no memory for leaves the tables as they were.
  const bool none = path.empty() || path == "<empty>";
  std::string text;
  std::vector<const char*> directories;
  std::vector<std::string> names;
  if (!none) {
    text = path;
    // Each ';' becomes a terminator, so each directory is a C string inside text.
    for (char& c : text)
      if (c == ';') c = '\0';
    // n separators give at most n + 1 directories, so the push_back below never allocates.
    directories.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\0')) + 1);
    names = tb_material_names();
  }
  // Every part, view, hash slot and cache slot is released before the new list goes in.
  for (int i = 0; i < TBPieceCount; ++i) release_piece(TBPieceEntries[i]);
  for (int i = 0; i < TBPawnCount; ++i) release_pawn(TBPawnEntries[i]);
  TBPieceCount = TBPawnCount = 0;
  for (auto& bucket : TBHash)
    for (TBHashEntry& slot : bucket) {
      slot.key.store(0, std::memory_order_relaxed);
      slot.entry = nullptr;
    }
  for (TBDtzCacheSlot& slot : TBDtzCache) slot = TBDtzCacheSlot{};
  TBLargest = 0;
  // Moved and filled within the room had above: from here on nothing is allocated.
  TBPaths.text = std::move(text);
  // Pointers are taken from TBPaths.text after the move, so they point into the text that stays.
  // Example: "a;;b" gives "a" and "b"; the empty piece is skipped.
  for (std::size_t i = 0; i < TBPaths.text.size();) {
    const char* directory = TBPaths.text.c_str() + i;
    const std::size_t length = std::strlen(directory);
    if (length) directories.push_back(directory);
    i += length + 1;
  }
  // The old list leaves with the local vector.
  TBPaths.directories.swap(directories);
  if (none) return;

  // Each name is registered only if its WDL file opens in one of the directories.
  for (const std::string& name : names) tb_add_table(name);
  tb_message("Found %d tablebases, TBLargest: %d.\n", TBPieceCount + TBPawnCount, TBLargest);
}

}  // namespace zelto
