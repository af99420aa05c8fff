#pragma once
// The registry of the built-in tablebases: the settings (section "Tablebase" of the engine's
// settings file), the block cache's memory, and the table files found in a list of folders,
// each recorded in the descriptor table under its class and side. Files are opened only when
// a block is needed.
//
// Registration and release run while no search runs (the probes read the trie and the
// descriptors without locks); CloseTableFiles may run beside the probes.

#include <cstddef>
#include <cstdint>
#include <string>

namespace nativetablebases {

// Cache sizes and folders in force for one registration.
struct TbSettings {
  std::uint64_t cacheBytes;
  std::string path;  // folders separated by "," or ";"
};

inline constexpr std::uint64_t TB_DEFAULT_CACHE_KB = 1024;
// The largest cache: far below what a 32-bit address space can give in one piece.
inline constexpr std::uint64_t TB_MAX_CACHE_BYTES =
    sizeof(void*) == 4 ? std::uint64_t{1} << 30 : std::uint64_t{1} << 40;
// The cache lives in the host's process beside the engines' hash tables, which the host sizes
// for the memory it expects to be free: a quarter of the machine is the most it may take.
inline constexpr std::uint64_t TB_CACHE_MEMORY_SHARE = 4;
// A folder entry longer than this is skipped.
inline constexpr std::size_t TB_MAX_FOLDER_CHARS = 1023;

// The settings file InitBuiltinTablebases reads; set by the library's start-up before it.
// Empty: "Ormidane.ini" in the working directory.
void SetTablebaseSettingsFile(const std::string& path);

// "CacheSizeKB" (missing, empty or below 1024: 1024; at most a share of this machine's memory)
// and "Path" (missing or empty: the host's folder followed directly by "Tablebase") of section
// "Tablebase" of the settings file.
TbSettings ReadTablebaseSettings(const std::string& settingsFile, const std::string& hostFolder);
// The cache bytes of a "CacheSizeKB" text: its leading decimal number, at least 1024 KB, at
// most TB_MAX_CACHE_BYTES and 1 / TB_CACHE_MEMORY_SHARE of `machineBytes` (0: not known).
std::uint64_t CacheBytesOfSetting(const std::string& text, std::uint64_t machineBytes);

// The first call registers (settings read, cache laid out, folders searched); later calls
// count a further user and answer the kept result: 5, 4 or 3, the men of the largest class
// found, else 0. Balanced by ReleaseBuiltinTablebases.
std::int32_t InitBuiltinTablebases(const std::string& hostFolder);
// The same with the settings given, for tools and tests: the cache size is taken as it is.
std::int32_t InitBuiltinTablebases(const TbSettings& settings);
// The last user's release closes the files, unregisters every table and frees the cache.
void ReleaseBuiltinTablebases();

// Resets the registry and registers the tables of the folders (null: none, answer 0).
std::int32_t RegisterTablebasePaths(const char* folders);
// True when the class and side are registered, now from `folder` or before.
bool RegisterTablebaseFile(const std::string& folder, std::uint32_t id, std::uint32_t side, std::uint32_t slot);
bool CheckTableSize(std::uint32_t id, std::uint32_t side, std::uint64_t positions);
bool UnregisterTablebases();
// Closes every open table file (each side under its file lock); the registry and the cached
// blocks stay.
void CloseTableFiles();

void* TbAlloc(std::size_t bytes);
void TbFree(void* block, std::size_t bytes);

// What the registry holds now, for the tools and tests.
std::uint32_t TablebaseCacheEntries();
std::uint32_t CompressedFilesRegistered();

}  // namespace nativetablebases
