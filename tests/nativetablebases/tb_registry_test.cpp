// The registry: folder lists, the largest class found, file sizes, the five file names, the
// settings of section "Tablebase", the kept result of a second start, drives that are not
// ready, and folder entries too long to use.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "emd_writer.h"
#include "nativetablebases/tb_cache.h"
#include "nativetablebases/tb_descriptors.h"
#include "nativetablebases/tb_probe.h"
#include "nativetablebases/tb_registry.h"
#include "platform/drives.h"
#include "platform/memory_status.h"
#include "probe_support.h"

namespace nativetablebases {
namespace {

const char KQK_WHITE[] = "8/8/8/5k2/8/8/1Q6/K7 w - - 0 1";

// The pattern byte kqk.nbw holds for KQK_WHITE, by seed.
test::ProbeAnswer KqkAnswer(std::uint32_t seed) {
  nalimov::ClassPosition pos;
  pos.king[0] = 0;          // a1
  pos.king[1] = 5 * 8 - 3;  // f5
  pos.men[0] = {9};         // b2
  return test::AnswerOfByte(test::PatternByteOf("kqk", 0, pos, seed));
}

bool Registered(std::uint32_t id, int side) { return TbDescriptorTable[id].fileName[side][0] != nullptr; }

void WriteSettings(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

TEST(TbRegistry, TheFirstFolderOfTheListWins) {
  test::TempFolder a, b;
  test::WritePatternFiles(a.path(), "kqk", 1, false);
  test::WritePatternFiles(b.path(), "kqk", 2, false);
  ASSERT_NE(KqkAnswer(1), KqkAnswer(2));
  {
    test::Registration r(a.path() + ";" + b.path());
    EXPECT_EQ(test::Probe(test::ArgsOfFen(KQK_WHITE)), KqkAnswer(1));
  }
  {
    test::Registration r("/no/such/folder," + b.path() + "," + a.path());
    EXPECT_EQ(test::Probe(test::ArgsOfFen(KQK_WHITE)), KqkAnswer(2));
  }
}

TEST(TbRegistry, LargestClassFound) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, int>> files;  // class, side
    std::int32_t result;
  };
  const Case cases[] = {
      {"nothing", {}, 0},
      {"three men only", {{"kqk", 0}, {"kpk", 1}}, 3},
      {"a four-man side 1", {{"kqk", 0}, {"kqkr", 1}}, 4},
      {"kppkp", {{"kppkp", 0}}, 5},
      {"kqqqk side 1", {{"kqqqk", 1}}, 5},
  };
  for (const Case& c : cases) {
    test::TempFolder folder;
    for (const auto& [name, side] : c.files)
      test::WriteUniformTable(folder / (name + (side ? ".nbb" : ".nbw")), test::PublishedPositions(name, side), 0);
    test::Registration r(folder.path());
    EXPECT_EQ(r.result(), c.result) << c.what;
  }
  test::Registration none("/no/such/folder;;");
  EXPECT_EQ(none.result(), 0);
}

// A plain file of the wrong size ends the search there: its compressed twin is not tried.
TEST(TbRegistry, WrongSizedPlainFileIsNotRegistered) {
  test::TempFolder folder, later;
  test::WriteUniformTable(folder / "kqkr.nbw", test::PublishedPositions("kqkr", 0) - 1, 0);
  nalimov::WriteEmdFile(folder / "kqkr.nbw.emd", test::PatternTable("kqkr", 0, 5));
  test::WriteUniformTable(folder / "kqkr.nbb", test::PublishedPositions("kqkr", 1), 0);
  {
    test::Registration r(folder.path());
    EXPECT_FALSE(Registered(19, 0));
    EXPECT_TRUE(Registered(19, 1));
    EXPECT_EQ(CompressedFilesRegistered(), 0u) << "the compressed file was not opened";
  }
  test::WriteUniformTable(later / "kqkr.nbw", test::PublishedPositions("kqkr", 0), 0);
  test::Registration r(folder.path() + ";" + later.path());
  EXPECT_TRUE(Registered(19, 0)) << "a later folder supplies it";
  EXPECT_EQ(std::string(TbDescriptorTable[19].fileName[0][0]), later / "kqkr.nbw");
}

TEST(TbRegistry, TheFiveFileNames) {
  const std::vector<std::int8_t> table = test::PatternTable("kqk", 0, 9);
  for (const char* name : {"kqk.nbw", "kqk.nbw.emd", "kqk_nbw.emd", "kqk_nbw_emd", "kqknbw.emd"}) {
    test::TempFolder folder;
    if (std::string(name) == "kqk.nbw")
      test::WriteBytes(folder / name, table);
    else
      nalimov::WriteEmdFile(folder / name, table);
    test::Registration r(folder.path() + "/");
    EXPECT_EQ(r.result(), 3) << name;
    EXPECT_EQ(std::string(TbDescriptorTable[5].fileName[0][0]), folder / name);
    EXPECT_EQ(test::Probe(test::ArgsOfFen(KQK_WHITE)), KqkAnswer(9)) << name;
  }
  // An empty plain file counts as absent; a compressed file of the wrong size is not used.
  test::TempFolder folder;
  test::WriteBytes(folder / "kqk.nbw", std::vector<std::int8_t>{});
  nalimov::WriteEmdFile(folder / "kqk_nbw.emd", table);
  nalimov::WriteEmdFile(folder / "kqk.nbb.emd", table);
  test::Registration r(folder.path());
  EXPECT_TRUE(Registered(5, 0));
  EXPECT_FALSE(Registered(5, 1));
}

TEST(TbRegistry, CacheSizeSettings) {
  constexpr std::uint64_t GB = std::uint64_t{1} << 30, LARGE_MACHINE = std::uint64_t{1} << 50;
  struct Case {
    const char* text;
    std::uint64_t machine;  // bytes of memory; 0 unknown
    std::uint64_t kb;
  };
  const Case cases[] = {{"", 16 * GB, 1024},          {"100", 16 * GB, 1024},     {"1024", 16 * GB, 1024},
                        {"2048", 16 * GB, 2048},      {"2048kb", 16 * GB, 2048},  {"-5000", 16 * GB, 1024},
                        {"abc", 16 * GB, 1024},       {"+4096", 16 * GB, 4096},   {"4194304", 16 * GB, 4194304},
                        {"99999999999999999999999", LARGE_MACHINE, TB_MAX_CACHE_BYTES / 1024},
                        {"99999999999999999999999", 0, TB_MAX_CACHE_BYTES / 1024}};
  for (const Case& c : cases)
    EXPECT_EQ(CacheBytesOfSetting(c.text, c.machine), std::min(c.kb * 1024, TB_MAX_CACHE_BYTES)) << c.text;
  // What a 32-bit product would have wrapped to 0 stays large.
  EXPECT_EQ(CacheBytesOfSetting("4194304", LARGE_MACHINE),
            std::min<std::uint64_t>(TB_MAX_CACHE_BYTES, std::uint64_t{1} << 32));
}

// At most a quarter of the machine's memory goes to the cache, never below the 1024 KB floor.
TEST(TbRegistry, CacheSizeFollowsTheMachinesMemory) {
  constexpr std::uint64_t MB = std::uint64_t{1} << 20, GB = std::uint64_t{1} << 30;
  struct Case {
    const char* text;
    std::uint64_t machine;
    std::uint64_t bytes;
  };
  const Case cases[] = {
      {"99999999999999999999999", 16 * GB, 4 * GB}, {"4194304", 8 * GB, 2 * GB},   {"2097153", 8 * GB, 2 * GB},
      {"2097152", 8 * GB, 2 * GB},                  {"65536", 256 * MB, 64 * MB},  {"4096", 2 * MB, 1 * MB},
      {"", 2 * MB, 1 * MB},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CacheBytesOfSetting(c.text, c.machine), std::min(c.bytes, TB_MAX_CACHE_BYTES))
        << c.text << " on " << c.machine / MB << " MB";
  // This machine's memory is known, and a setting far beyond it is cut to its share.
  const std::uint64_t machine = platform::physical_memory_bytes();
  ASSERT_GT(machine, 64 * MB);
  EXPECT_EQ(CacheBytesOfSetting("99999999999999999999999", machine), std::min(machine / 4, TB_MAX_CACHE_BYTES));
}

// Quoted values come without their quotes.
TEST(TbRegistry, QuotedSettings) {
  test::TempFolder folder;
  const std::string ini = folder / "Ormidane.ini";
  WriteSettings(ini, "[Tablebase]\nCacheSizeKB='2048'\nPath=\"" + folder.path() + ";/elsewhere\"\n");
  const TbSettings settings = ReadTablebaseSettings(ini, "/host/");
  EXPECT_EQ(settings.cacheBytes, 2048u * 1024);
  EXPECT_EQ(settings.path, folder.path() + ";/elsewhere");
}

TEST(TbRegistry, SettingsFileAndKeptResult) {
  test::TempFolder host;
  std::filesystem::create_directory(host / "Tablebase");
  test::WritePatternFiles(host / "Tablebase", "kqk", 4, false);
  test::TempFolder other;
  test::WritePatternFiles(other.path(), "kqkr", 4, false);

  // No settings file: 1024 KB and the host's folder followed by "Tablebase".
  SetTablebaseSettingsFile(host / "missing.ini");
  EXPECT_EQ(InitBuiltinTablebases(host.path() + "/"), 3);
  EXPECT_EQ(TablebaseCacheEntries(), 126u);
  ReleaseBuiltinTablebases();

  const std::string ini = host / "Ormidane.ini";
  SetTablebaseSettingsFile(ini);
  WriteSettings(ini, "[Other]\nPath=/nowhere\n\n[ tablebase ]\n  cachesizekb =  100 \nPATH = " + other.path() + " \n");
  EXPECT_EQ(InitBuiltinTablebases(host.path() + "/"), 4);
  EXPECT_EQ(TablebaseCacheEntries(), 126u);
  EXPECT_TRUE(Registered(19, 0));
  EXPECT_FALSE(Registered(5, 0)) << "Path replaces the host's folder";

  // A second start while registered answers the kept result and reads nothing.
  WriteSettings(ini, "[Tablebase]\nCacheSizeKB=4096\nPath=\n");
  std::filesystem::remove_all(other.path() + "/kqkr.nbw");
  EXPECT_EQ(InitBuiltinTablebases(host.path() + "/"), 4);
  EXPECT_EQ(TablebaseCacheEntries(), 126u);
  ReleaseBuiltinTablebases();
  EXPECT_TRUE(Registered(19, 0)) << "one user is left";
  ReleaseBuiltinTablebases();
  EXPECT_FALSE(Registered(19, 0));
  EXPECT_EQ(TablebaseCacheEntries(), 0u);
  ReleaseBuiltinTablebases();  // unbalanced: nothing happens

  // Read anew: 4096 KB, and an empty Path falls back to the host's folder.
  EXPECT_EQ(InitBuiltinTablebases(host.path() + "/"), 3);
  EXPECT_EQ(TablebaseCacheEntries(), 4096u * 1024 / 8260);
  ReleaseBuiltinTablebases();
  SetTablebaseSettingsFile("");
}

// A drive that reports "not ready" is asked once per registration; a drive missing from the
// drive mask is never asked.
TEST(TbRegistry, DrivesThatAreNotReady) {
  static int asked;
  static std::uint32_t mask;
  asked = 0;
  const platform::DriveQueries saved = platform::drive_queries();
  platform::drive_queries() = {[] { return mask; },
                               [](char letter) {
                                 ++asked;
                                 return letter == 'q' || letter == 'Q';
                               }};
  test::TempFolder work;
  for (const char* folder : {"q:tb", "r:tb"}) {
    std::filesystem::create_directory(work / folder);
    test::WritePatternFiles(work / folder, "kqk", 1, false);
    test::WritePatternFiles(work / folder, "krk", 1, false);
  }
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path(work.path());
  struct Case {
    const char* folders;
    std::uint32_t mask;
    std::int32_t result;
    int asked;
  };
  const Case cases[] = {
      {"q:tb", 0, 0, 1},                 // not ready: asked once for all classes
      {"Q:tb;q:tb", 0, 0, 1},            // remembered for the whole registration
      {"r:tb", 0, 3, 1},                 // ready: examined once
      {"r:tb", 1u << ('q' - 'a'), 0, 0},  // r missing from the mask: skipped without asking
      {"r:tb", 1u << ('r' - 'a'), 3, 1},
  };
  for (const Case& c : cases) {
    asked = 0;
    mask = c.mask;
    {
      test::Registration r(c.folders);
      EXPECT_EQ(r.result(), c.result) << c.folders;
    }
    EXPECT_EQ(asked, c.asked) << c.folders;
  }
  std::filesystem::current_path(home);
  platform::drive_queries() = saved;
}

// An entry longer than 1023 characters is skipped, not cut into another folder's name.
TEST(TbRegistry, OverlongFolderEntriesAreSkipped) {
  test::TempFolder work;
  std::string deep = work.path();
  while (deep.size() <= TB_MAX_FOLDER_CHARS) deep += "/" + std::string(200, 'd');
  std::filesystem::create_directories(deep);
  test::WritePatternFiles(deep, "kqk", 1, false);
  {
    test::Registration r(deep);
    EXPECT_EQ(r.result(), 0);
  }
  test::WritePatternFiles(work.path(), "kqk", 1, false);
  test::Registration r(deep + ";" + work.path());
  EXPECT_EQ(r.result(), 3);
  EXPECT_EQ(std::string(TbDescriptorTable[5].fileName[0][0]), work / "kqk.nbw");
}

}  // namespace
}  // namespace nativetablebases
