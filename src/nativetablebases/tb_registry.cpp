/*
 * Lays out the block cache and finds the table files of every endgame class in a list of folders,
 * recording in each class's descriptor the file name, a bucket array and, for a compressed file,
 * its opened header. InitBuiltinTablebases counts users under the init lock: only the first reads
 * the settings and calls Register, which sizes the cache and hands the folders to
 * RegisterTablebasePaths, and the last ReleaseBuiltinTablebases undoes it all.
 * RegisterTablebasePaths resets the locks, rebuilds the index tables and material trie and frees
 * the previous registration, then tries each class and side in each folder through
 * RegisterTablebaseFile. Drive readiness is remembered per letter, so one registration queries
 * each drive at most once.
 */
#include "nativetablebases/tb_registry.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "nativetablebases/tb_cache.h"
#include "nativetablebases/tb_compressed.h"
#include "nativetablebases/tb_descriptors.h"
#include "nativetablebases/tb_index.h"
#include "nativetablebases/tb_lock.h"
#include "nativetablebases/tb_probe.h"
#include "platform/drives.h"
#include "platform/file_paths.h"
#include "platform/memory_status.h"
#include "platform/module_object.h"
#include "platform/profile_file.h"

namespace nativetablebases {

namespace {

constexpr int DRIVE_LETTERS = 26;
constexpr char SETTINGS_SECTION[] = "Tablebase";
constexpr char FALLBACK_SETTINGS_FILE[] = "Ormidane.ini";
constexpr char DEFAULT_FOLDER_NAME[] = "Tablebase";
// The buffer each setting is read into: at most 1037 characters of a value.
constexpr std::size_t SETTING_BUFFER_CHARS = 1038;
// One side's bucket array; the same size is given to TbAlloc and to TbFree.
constexpr std::size_t BUCKET_ARRAY_BYTES = sizeof(TbBucket) * TB_BUCKETS_PER_SIDE;

// users counts InitBuiltinTablebases calls not yet balanced by a release, and keptResult is what
// each of them is answered.
struct Registry {
  platform::InterlockedWord initLock;
  std::int32_t users;       // guarded by initLock
  std::int32_t keptResult;  // guarded by initLock
  std::size_t cacheBytes;   // guarded by initLock
  // Drive marks of one registration (written while it runs).
  std::uint32_t driveMask;
  // Per drive letter, driveExamined marks a drive found ready and driveNotReady one found not
  // ready; both are cleared at the start of each RegisterTablebasePaths.
  std::uint32_t driveExamined[DRIVE_LETTERS];
  std::uint32_t driveNotReady[DRIVE_LETTERS];
  // Because it is never reset, decode buffers are made at every later registration once any
  // compressed file has been seen, even if the new folders hold none.
  std::uint32_t compressedFiles;  // registered since the library was loaded; never reset
};
// constinit makes the zeroed registry, its lock included, exist before any dynamic initialisation
// runs.
constinit Registry gRegistry{};

// Written by the start-up thread before InitBuiltinTablebases; read by it.
constinit platform::ModuleObject<std::string> gSettingsFile;

// A symmetric class keeps its file only under side 0, which serves both sides.
bool Symmetric(std::uint32_t id) { return (TbDescriptorTable[id].flags & TB_SYMMETRIC) != 0; }

// Frees what one side of a class owns: the bucket array, the file names (sized by strlen + 1 as
// CopyName allocated them) and the compressed headers, then zeroes its dropped count. Open FILE
// handles are left alone; callers close them first through CloseTableFiles.
void FreeSideFiles(TbDescriptor& d, int side) {
  if (d.buckets[side] != nullptr) TbFree(d.buckets[side], BUCKET_ARRAY_BYTES);
  d.buckets[side] = nullptr;
  for (int slot = 0; slot < TB_FILE_SLOTS; ++slot) {
    if (d.fileName[side][slot] != nullptr) TbFree(d.fileName[side][slot], std::strlen(d.fileName[side][slot]) + 1);
    d.fileName[side][slot] = nullptr;
    FreeCompressedTable(d.compressed[side][slot]);
    d.compressed[side][slot] = nullptr;
  }
  d.dropped[side].store(0);
}

void FreeDecodeBuffers() {
  for (TbDecodeBuffer*& slot : gTbCache.decodeBuffer) {
    FreeDecodeBuffer(slot);
    slot = nullptr;
  }
  gTbCache.decodeBuffersMade = 0;
}

// The drive of a folder "X:..." is known not to be ready, or is missing.
bool DriveUnusable(const std::string& folder) {
  // Only a path that starts with a letter and ':' has a drive; any other path, relative or rooted,
  // is never found unusable.
  if (folder.size() < 2 || folder[1] != ':') return false;
  const int d = std::tolower(static_cast<unsigned char>(folder[0])) - 'a';
  if (d < 0 || d >= DRIVE_LETTERS) return false;
  if (gRegistry.driveNotReady[d]) return true;
  if (gRegistry.driveExamined[d]) return false;
  // A driveMask of 0 means the drive list is not known; otherwise a letter whose bit is clear,
  // such as d (bit 3) with mask 0b101, is missing, without any query.
  if (gRegistry.driveMask != 0 && !(gRegistry.driveMask >> d & 1)) return true;
  // A not-ready drive is remembered as such; a ready one is marked examined, so later files on it
  // skip the query.
  if (platform::drive_queries().driveNotReady(folder[0])) {
    gRegistry.driveNotReady[d] = 1;
    return true;
  }
  gRegistry.driveExamined[d] = 1;
  return false;
}

// The length of an open file, or -1.
long FileLength(std::FILE* file) {
  // Leaves the file positioned at its end; ftell's -1 on failure passes through.
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  return std::ftell(file);
}

char* CopyName(const std::string& name) {
  char* copy = static_cast<char*>(TbAlloc(name.size() + 1));
  if (copy != nullptr) std::memcpy(copy, name.c_str(), name.size() + 1);
  return copy;
}

// Builds the cache over `bytes` of memory and registers the folders; the init lock is held.
std::int32_t Register(const TbSettings& settings) {
  // Settings above TB_MAX_CACHE_BYTES are cut down to it, so the conversion to size_t fits even
  // where the cap is 1 GB on 32-bit machines.
  std::size_t bytes = static_cast<std::size_t>(settings.cacheBytes < TB_MAX_CACHE_BYTES ? settings.cacheBytes
                                                                                        : TB_MAX_CACHE_BYTES);
  gTbCache.memory = static_cast<std::uint8_t*>(TbAlloc(bytes));
  // Without cache memory the registry runs with 0 bytes and 0 entries; the folders are still
  // registered.
  if (gTbCache.memory == nullptr) bytes = 0;
  gRegistry.cacheBytes = bytes;
  // The files are closed before entryCount is zeroed, because CloseTableFiles does nothing once
  // the count is 0.
  CloseTableFiles();
  gTbCache.entryCount = 0;
  gTbCache.newest = gTbCache.oldest = gTbCache.freeList = nullptr;
  // Under 32 bytes no cache is made; otherwise the memory is cut into whole entries of
  // TB_CACHE_ENTRY_BYTES before InitTableCache runs.
  if (bytes >= 32) {
    gTbCache.entryCount = static_cast<std::uint32_t>(bytes / TB_CACHE_ENTRY_BYTES);
    InitTableCache();
  }
  return RegisterTablebasePaths(settings.path.c_str());
}

}  // namespace

// Asking for 1 byte when 0 is wanted keeps null meaning only failure.
void* TbAlloc(std::size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }
void TbFree(void* block, std::size_t) { std::free(block); }

void SetTablebaseSettingsFile(const std::string& path) { gSettingsFile.get() = path; }

std::uint64_t CacheBytesOfSetting(const std::string& text, std::uint64_t machineBytes) {
  // The ceiling in KB is a quarter of the machine's bytes, never below 1024 KB and capped by
  // TB_MAX_CACHE_BYTES: with 8 GiB, 8589934592 / 4 / 1024 = 2097152 KB. An unknown size (0) leaves
  // only the cap.
  const std::uint64_t share = std::max(machineBytes / TB_CACHE_MEMORY_SHARE / 1024, TB_DEFAULT_CACHE_KB);
  const std::uint64_t most = machineBytes == 0 ? TB_MAX_CACHE_BYTES / 1024 : std::min(share, TB_MAX_CACHE_BYTES / 1024);
  std::uint64_t kb = 0;
  std::size_t i = 0;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  // Clamping after each digit keeps kb * 10 from overflowing; parsing stops at the first
  // non-digit, so "12abc" reads as 12.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    kb = kb * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (kb > most) kb = most;  // saturates: more is never given
  }
  // A '-' sign, no digits or a value under 1024 give the default: "500" and "" both yield 1024 KB
  // (1048576 bytes), while "4000000" on the 8 GiB machine yields 2097152 KB.
  if (negative || kb < TB_DEFAULT_CACHE_KB) kb = TB_DEFAULT_CACHE_KB;
  return kb * 1024;
}

TbSettings ReadTablebaseSettings(const std::string& settingsFile, const std::string& hostFolder) {
  TbSettings settings;
  const std::string size =
      platform::read_profile_string(settingsFile, SETTINGS_SECTION, "CacheSizeKB", "", SETTING_BUFFER_CHARS);
  settings.cacheBytes = CacheBytesOfSetting(size, platform::physical_memory_bytes());
  settings.path = platform::read_profile_string(settingsFile, SETTINGS_SECTION, "Path", "", SETTING_BUFFER_CHARS);
  // The host folder and the name are joined as they stand, with no separator added between them.
  if (settings.path.empty()) settings.path = hostFolder + DEFAULT_FOLDER_NAME;
  return settings;
}

std::int32_t InitBuiltinTablebases(const std::string& hostFolder) {
  TbLockGuard guard(gRegistry.initLock);
  // Only the first user registers; later users get the kept result even if the settings file has
  // changed since.
  if (gRegistry.users == 0) {
    const std::string& file = gSettingsFile.get();
    gRegistry.keptResult = Register(ReadTablebaseSettings(file.empty() ? FALLBACK_SETTINGS_FILE : file, hostFolder));
  }
  ++gRegistry.users;
  return gRegistry.keptResult;
}

std::int32_t InitBuiltinTablebases(const TbSettings& settings) {
  TbLockGuard guard(gRegistry.initLock);
  // This cache size skips CacheBytesOfSetting; Register still caps it at TB_MAX_CACHE_BYTES.
  if (gRegistry.users == 0) gRegistry.keptResult = Register(settings);
  ++gRegistry.users;
  return gRegistry.keptResult;
}

void ReleaseBuiltinTablebases() {
  TbLockGuard guard(gRegistry.initLock);
  // An unbalanced release finds nothing to release.
  if (gRegistry.users == 0 || --gRegistry.users != 0) return;
  // Files are closed while entryCount is still nonzero, before the descriptors are freed and again
  // after; the count is zeroed only after both.
  CloseTableFiles();
  UnregisterTablebases();
  CloseTableFiles();
  gTbCache.entryCount = 0;
  gTbCache.newest = gTbCache.oldest = gTbCache.freeList = nullptr;
  gTbCache.entries = nullptr;
  // The memory is freed with the size Register recorded and then forgotten, so a later first user
  // allocates anew.
  TbFree(gTbCache.memory, gRegistry.cacheBytes);
  gTbCache.memory = nullptr;
  gRegistry.cacheBytes = 0;
  gRegistry.keptResult = 0;
}

std::int32_t RegisterTablebasePaths(const char* folders) {
  // The drive list and the per-drive marks are taken afresh, so a drive that became ready since
  // the last registration is queried again.
  gRegistry.driveMask = platform::drive_queries().logicalDrives();
  std::memset(gRegistry.driveExamined, 0, sizeof gRegistry.driveExamined);
  std::memset(gRegistry.driveNotReady, 0, sizeof gRegistry.driveNotReady);
  CloseTableFiles();
  // The cache's list and decode lock words and every class's file lock words are set back to 0
  // before anything reads them.
  gTbCache.listLock.store(0);
  gTbCache.decodeLock.store(0);
  for (int id = 1; id < TB_CLASS_COUNT; ++id)
    for (platform::InterlockedWord& lock : TbDescriptorTable[id].fileLock) lock.store(0);
  BuildIndexTables();
  // A failed trie build is not checked here: AddClassToTrie then fails, so no file registers and
  // the answer is 0.
  BuildMaterialTrie();
  for (int id = 1; id < TB_CLASS_COUNT; ++id)
    for (int side = 0; side < 2; ++side) FreeSideFiles(TbDescriptorTable[id], side);
  FreeDecodeBuffers();
  // A null list still leaves the registry reset and the tables rebuilt.
  if (folders == nullptr) return 0;

  std::uint32_t highest = 0;
  for (const char* p = folders;;) {
    // Entries are split at ',' or ';', taken in list order.
    const char* end = p + std::strcspn(p, ",;");
    const std::string folder(p, end);
    // A longer entry would once have been cut into another folder's name: it is skipped.
    if (folder.size() <= TB_MAX_FOLDER_CHARS && platform::look_up_path(folder) == platform::PathTarget::DIRECTORY) {
      for (std::uint32_t id = 1; id < TB_CLASS_COUNT; ++id) {
        // A class already named from an earlier folder answers true without a search, so it still
        // counts toward highest.
        if (RegisterTablebaseFile(folder, id, 0, 0) && id > highest) highest = id;
        if (!Symmetric(id) && RegisterTablebaseFile(folder, id, 1, 0) && id > highest) highest = id;
      }
    }
    if (*end == '\0') break;
    p = end + 1;
  }

  // made counts only the slots that got a buffer, so a failed allocation leaves a null slot and a
  // smaller count.
  if (gRegistry.compressedFiles != 0) {
    std::uint32_t made = 0;
    for (TbDecodeBuffer*& slot : gTbCache.decodeBuffer) {
      if (slot == nullptr) slot = NewDecodeBuffer();
      made += slot != nullptr;
    }
    gTbCache.decodeBuffersMade = made;
  }
  // The class ids run from three men (1-5) through four (6-35) to five (36 on): a largest id of 10
  // answers 4.
  return highest >= 36 ? 5 : highest >= 6 ? 4 : highest >= 1 ? 3 : 0;
}

bool RegisterTablebaseFile(const std::string& folder, std::uint32_t id, std::uint32_t side, std::uint32_t slot) {
  if (id == 0 || id >= TB_CLASS_COUNT || side > 1 || slot >= TB_FILE_SLOTS) return false;
  TbDescriptor& d = TbDescriptorTable[id];
  // Both sides of a symmetric class share the side-0 slot, so a request for side 1 lands there.
  const std::uint32_t s = Symmetric(id) ? 0 : side;
  if (d.fileName[s][slot] != nullptr) return true;  // an earlier folder of the list wins
  if (DriveUnusable(folder)) return false;

  std::string base = folder;
  if (!base.empty() && base.back() != platform::PATH_SEPARATOR) base += platform::PATH_SEPARATOR;
  base += d.name;
  // Side 0 files end in .nbw and side 1 in .nbb: class name N in folder "tb" is first looked for
  // as tb/N.nbw, with the platform's separator.
  const char* extension = s == 0 ? "nbw" : "nbb";
  std::string name = base + "." + extension;
  TbCompressedFile* compressed = nullptr;
  std::FILE* file = std::fopen(name.c_str(), "rb");
  long length = file != nullptr ? FileLength(file) : -1;
  // A plain file of positive length must hold exactly one byte per position; a missing or empty
  // plain file falls through to the compressed names.
  if (file != nullptr && length > 0) {
    // A plain file of the wrong size ends the search in this folder.
    const bool sized = CheckTableSize(id, s, static_cast<std::uint64_t>(length));
    std::fclose(file);
    if (!sized) return false;
  } else {
    if (file != nullptr) std::fclose(file);
    // The compressed names are tried in this order and the first that opens is taken: N.nbw.emd,
    // N_nbw.emd, N_nbw_emd, Nnbw.emd.
    const std::string variants[] = {base + "." + extension + ".emd", base + "_" + extension + ".emd",
                                    base + "_" + extension + "_emd", base + extension + ".emd"};
    file = nullptr;
    for (const std::string& variant : variants) {
      file = std::fopen(variant.c_str(), "rb");
      if (file != nullptr) {
        name = variant;
        break;
      }
    }
    if (file == nullptr) return false;
    length = FileLength(file);
    if (length <= 0) {
      std::fclose(file);
      return false;
    }
    // Counted as soon as a non-empty compressed file opens, even if its header is then rejected.
    ++gRegistry.compressedFiles;
    const std::uint32_t error = OpenCompressedTable(&compressed, file);
    std::fclose(file);
    // The uncompressed size is the whole blocks plus the last one's bytes and must equal the
    // positions: 3 blocks with 100 in the last give 2 * TB_BLOCK_BYTES + 100.
    if (error != 0 || compressed->blockSize != TB_BLOCK_BYTES ||
        !CheckTableSize(id, s,
                        std::uint64_t{compressed->blockCount - 1} * TB_BLOCK_BYTES + compressed->lastBlockSize)) {
      FreeCompressedTable(compressed);
      return false;
    }
  }

  // The class enters the trie before anything is stored, so a class with too many men never gets a
  // name; each failure below frees the header opened above.
  if (!AddClassToTrie(d)) {
    FreeCompressedTable(compressed);
    return false;
  }
  char* copy = CopyName(name);
  if (copy == nullptr) {
    FreeCompressedTable(compressed);
    return false;
  }
  // The array is made at the side's first file, each bucket value-initialised in place.
  if (d.buckets[s] == nullptr) {
    TbBucket* buckets = static_cast<TbBucket*>(TbAlloc(BUCKET_ARRAY_BYTES));
    if (buckets == nullptr) {
      TbFree(copy, name.size() + 1);
      FreeCompressedTable(compressed);
      return false;
    }
    for (int i = 0; i < TB_BUCKETS_PER_SIDE; ++i) new (&buckets[i]) TbBucket{};
    d.buckets[s] = buckets;
  }
  // The descriptor now owns the name and the header; any old ones are freed first.
  if (d.fileName[s][slot] != nullptr) TbFree(d.fileName[s][slot], std::strlen(d.fileName[s][slot]) + 1);
  d.fileName[s][slot] = copy;
  FreeCompressedTable(d.compressed[s][slot]);
  d.compressed[s][slot] = compressed;
  return true;
}

bool CheckTableSize(std::uint32_t id, std::uint32_t side, std::uint64_t positions) {
  // side is already folded, so a symmetric class is checked against positions[0].
  return positions == TbDescriptorTable[id].positions[side];
}

bool UnregisterTablebases() {
  // Open handles are not closed here; ReleaseBuiltinTablebases calls CloseTableFiles around it.
  for (int id = 1; id < TB_CLASS_COUNT; ++id)
    for (int side = 0; side < 2; ++side) FreeSideFiles(TbDescriptorTable[id], side);
  FreeDecodeBuffers();
  FreeMaterialTrie();
  FreeIndexTables();
  return true;
}

void CloseTableFiles() {
  // With no cache entries it returns at once, so it must run before entryCount is zeroed.
  if (gTbCache.entryCount == 0) return;
  for (int id = 1; id < TB_CLASS_COUNT; ++id) {
    TbDescriptor& d = TbDescriptorTable[id];
    for (int side = 0; side < 2; ++side) {
      // Each side's handles are closed under that side's file lock, which lets this run beside the
      // probes.
      TbLockGuard guard(d.fileLock[side]);
      for (std::FILE*& file : d.file[side])
        if (file != nullptr) {
          std::fclose(file);
          file = nullptr;
        }
    }
  }
}

std::uint32_t TablebaseCacheEntries() { return gTbCache.entryCount; }
// Unlike the cache entries, this count survives release and re-registration.
std::uint32_t CompressedFilesRegistered() { return gRegistry.compressedFiles; }

}  // namespace nativetablebases
