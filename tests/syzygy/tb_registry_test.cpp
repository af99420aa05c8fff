// The table registry: which materials it tries, where it finds them, and how it copes
// with files that are missing, unmappable or corrupt.
#include "syzygy/tb_registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "syzygy/tbprobe.h"
#include "chess_fen.h"
#include "tb_test_support.h"
#include "watchdog.h"

namespace zelto {
namespace {

using test::OutputCapture;
using test::TempDir;

// Probes the WDL value of `fen`; the success flag is returned.
int wdl_success(const std::string& fen, int* value = nullptr) {
  Position pos;
  pos.setFen(fen);
  int success = 1;
  const int v = tb_probe_wdl_table(pos, &success);
  if (value) *value = v;
  return success;
}

TEST(TbRegistry, NamesCoverEveryMaterialOnce) {
  const std::vector<std::string> names = tb_material_names();
  const std::set<std::string> seen(names.begin(), names.end());
  EXPECT_EQ(seen.size(), names.size());
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5),
            (std::vector<std::string>{"KQvK", "KRvK", "KBvK", "KNvK", "KPvK"}));

  // Every pair of sides, each a run of Q R B N P in that order, with three to six men,
  // appears in exactly one orientation.
  std::vector<std::string> sides = {""};
  for (std::size_t i = 0; i < sides.size(); ++i)
    if (sides[i].size() < 4)
      for (const char c : std::string("QRBNP"))
        if (sides[i].empty() || std::string("QRBNP").find(c) >= std::string("QRBNP").find(sides[i].back()))
          sides.push_back(sides[i] + c);
  std::size_t pairs = 0;
  for (const std::string& a : sides)
    for (const std::string& b : sides) {
      if (a > b || a.size() + b.size() < 1 || a.size() + b.size() > 4) continue;
      ++pairs;
      const int found = static_cast<int>(seen.count("K" + a + "vK" + b) + (a == b ? 0 : seen.count("K" + b + "vK" + a)));
      EXPECT_EQ(found, 1) << a << " v " << b;
    }
  EXPECT_EQ(pairs, names.size());
  for (const char* name : {"KRvK", "KQvKR", "KQRvK", "KRPvKR"}) EXPECT_EQ(seen.count(name), 1u) << name;
  for (const char* name : {"KRvKQ", "KPvKQ", "KQvKRR"}) EXPECT_EQ(seen.count(name), 0u) << name;
}

TEST(TbRegistry, EveryMaterialFitsTheRegistry) {
  TempDir dir;
  const std::vector<std::string> names = tb_material_names();
  for (const std::string& name : names) dir.write(name + ".rtbw", "x");  // registered unread
  OutputCapture out;
  test::load_tables(dir.path());
  EXPECT_EQ(out.text(), "Found " + std::to_string(names.size()) + " tablebases, TBLargest: 6.\n");
  EXPECT_EQ(TBLargest, 6);
  // A symmetric table is found by one key, any other by both orientations.
  for (const std::string& name : names) {
    const TBHashEntry* slot = tb_find(tb_name_key(name, false));
    ASSERT_NE(slot, nullptr) << name;
    int slots = 0;
    for (const auto& bucket : TBHash)
      for (const TBHashEntry& s : bucket) slots += s.entry == slot->entry;
    EXPECT_EQ(slots, slot->entry->symmetric ? 1 : 2) << name;
    EXPECT_EQ(tb_find(tb_name_key(name, true))->entry, slot->entry) << name;
  }
}

TEST(TbRegistry, DirectoriesAreTriedInOrder) {
  TempDir first, second;
  // The first directory's KQvK is really KRvK: it is the one taken, and it is refused.
  first.write("KQvK.rtbw", test::read_file(test::syzygy_dir() + "/KRvK.rtbw"));
  for (const char* name : {"KQvK.rtbw", "KRvK.rtbw"})
    second.write(name, test::read_file(test::syzygy_dir() + "/" + name));
  const std::string kqk = "8/8/8/3k4/8/8/1Q6/K7 b - - 0 1", krk = "8/8/8/3k4/8/8/1R6/K7 b - - 0 1";
  {
    OutputCapture out;
    test::load_tables(first.path() + ";;" + second.path() + ";");
    EXPECT_EQ(wdl_success(kqk), 0);
    EXPECT_EQ(wdl_success(krk), 1);
    EXPECT_EQ(out.text(), "Found 2 tablebases, TBLargest: 3.\nCorrupted table.\n");
  }
  test::load_tables(second.path() + ";" + first.path());
  int value = 0;
  EXPECT_EQ(wdl_success(kqk, &value), 1);
  EXPECT_EQ(value, -2);

  // A directory whose path does not fit the name buffer is skipped, nothing more.
  OutputCapture out;
  test::load_tables(std::string(300, 'x') + ";" + second.path());
  EXPECT_EQ(out.text(), "Found 2 tablebases, TBLargest: 3.\n");
}

// The rows of the independent prober's values for the material `name` ("KQvK").
struct Expected {
  std::string fen;
  int wdl, dtz;
};
std::vector<Expected> expected_values(const std::string& name) {
  std::vector<Expected> rows;
  std::ifstream in(test::syzygy_dir() + "/expected.tsv");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Expected row;
    std::getline(fields, row.fen, '\t');
    fields >> row.wdl >> row.dtz;
    std::string material;
    for (const char c : std::string("KQRBNPvkqrbnp")) {
      if (c == 'v') material += 'v';
      const std::size_t n = static_cast<std::size_t>(
          std::count(row.fen.begin(), row.fen.begin() + static_cast<std::ptrdiff_t>(row.fen.find(' ')), c));
      material += std::string(n, static_cast<char>(std::toupper(c)));
    }
    if (material == name) rows.push_back(row);
  }
  return rows;
}

// What is not a file with contents (a directory, an empty file, a FIFO) is no table: a later
// directory's table of that name is found and probes as the independent prober read it.
// Nothing waits on a FIFO, which has no writer here.
TEST(TbRegistry, OnlyFilesWithContentsCountAsTables) {
  enum Kind { DIRECTORY, EMPTY_FILE, FIFO };
  struct Case {
    const char* extension;
    Kind kind;
  };
  const Case cases[] = {{".rtbw", DIRECTORY}, {".rtbw", EMPTY_FILE}, {".rtbw", FIFO},
                        {".rtbz", DIRECTORY}, {".rtbz", EMPTY_FILE}, {".rtbz", FIFO}};
  const char* const kinds[] = {"directory ", "empty file ", "FIFO "};
  const std::vector<Expected> rows = expected_values("KQvK");
  ASSERT_FALSE(rows.empty());
  std::string found;
  {
    OutputCapture out;
    test::load_tables(test::syzygy_dir());
    found = out.text();
  }
  HistoryTables history;
  for (const Case& c : cases) {
    const std::string what = kinds[c.kind] + std::string("KQvK") + c.extension;
    const test::Watchdog watchdog(what + " ahead of the tables", std::chrono::seconds(60));
    TempDir first;
    const std::string path = first.path() + "/KQvK" + c.extension;
    if (c.kind == DIRECTORY) {
      ASSERT_TRUE(std::filesystem::create_directory(path));
    } else if (c.kind == FIFO) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else {
      first.write(std::string("KQvK") + c.extension, "");
    }
    OutputCapture out;
    test::load_tables(first.path() + ";" + test::syzygy_dir());
    for (const Expected& row : rows) {
      Position pos;
      ASSERT_TRUE(pos.setFen(row.fen)) << row.fen;
      int success = 0;
      EXPECT_EQ(probe_wdl(pos, history, &success), row.wdl) << what << ": " << row.fen;
      EXPECT_NE(success, 0) << what << ": " << row.fen;
      const int dtz = probe_dtz(pos, history, &success);
      EXPECT_NE(success, 0) << what << ": " << row.fen;
      EXPECT_EQ((dtz > 0) - (dtz < 0), (row.wdl > 0) - (row.wdl < 0)) << what << ": " << row.fen;
      EXPECT_LE(std::abs(std::abs(dtz) - row.dtz), 1) << what << ": " << row.fen << " dtz " << dtz;
    }
    EXPECT_EQ(out.text(), found) << what;
  }
}

TEST(TbRegistry, EmptyPathUnloadsSilently) {
  for (const char* empty : {"", "<empty>"}) {
    test::load_tables(test::syzygy_dir());
    ASSERT_EQ(wdl_success("8/8/8/3k4/8/8/1Q6/K7 b - - 0 1"), 1);
    OutputCapture out;
    test::load_tables(empty);
    EXPECT_EQ(TBLargest, 0);
    EXPECT_EQ(tb_find(tb_name_key("KQvK", false)), nullptr);
    EXPECT_EQ(wdl_success("8/8/8/3k4/8/8/1Q6/K7 b - - 0 1"), 0);
    EXPECT_EQ(out.text(), "");
  }
}

// A table whose file is broken is disabled with one message; nothing is read outside
// the file (cuts on page boundaries would fault at once), and the other tables go on.
struct BrokenFile {
  std::string table, extension, fen;
};

// The real files end in 16 bytes after their last block: a cut 17 bytes short takes
// one byte off the data.
std::vector<std::pair<std::string, std::string>> broken_variants(const std::string& file) {
  std::vector<std::pair<std::string, std::string>> variants;  // {what, bytes}
  variants.push_back({"empty", ""});
  std::string magic = file;
  magic[0] ^= 0x01;
  variants.push_back({"wrong magic", magic});
  for (const std::size_t cut : {std::size_t{3}, std::size_t{5}, std::size_t{6}, std::size_t{24}, std::size_t{100},
                                std::size_t{4096}, std::size_t{3 * 4096}, file.size() / 2 & ~std::size_t{4095},
                                file.size() - 17})
    if (cut < file.size()) variants.push_back({"cut at " + std::to_string(cut), file.substr(0, cut)});
  return variants;
}

TEST(TbRegistry, BrokenWdlFilesDisableTheirTable) {
  const BrokenFile cases[] = {{"KQvKR", ".rtbw", "8/8/8/3k4/8/1r6/1Q6/K7 w - - 0 1"},
                              {"KNPvK", ".rtbw", "8/8/8/3k4/8/1P6/1N6/K7 b - - 0 1"},
                              {"KPvKP", ".rtbw", "8/8/3p4/3k4/8/1P6/8/K7 b - - 0 1"}};
  for (const BrokenFile& c : cases) {
    const std::string good = test::read_file(test::syzygy_dir() + "/" + c.table + c.extension);
    for (const auto& [what, bytes] : broken_variants(good)) {
      TempDir dir;
      dir.write(c.table + c.extension, bytes);
      dir.write("KQvK.rtbw", test::read_file(test::syzygy_dir() + "/KQvK.rtbw"));
      OutputCapture out;
      test::load_tables(dir.path());
      EXPECT_EQ(wdl_success(c.fen), 0) << c.table << " " << what;
      EXPECT_EQ(wdl_success(c.fen), 0) << c.table << " " << what;
      EXPECT_EQ(wdl_success("8/8/8/3k4/8/8/1Q6/K7 b - - 0 1"), 1) << c.table << " " << what;
      // An empty file is no table at all: it is not even registered.
      const std::string largest = std::to_string(c.table.size() - 1);
      const std::string expected = bytes.empty() ? "Found 1 tablebases, TBLargest: 3.\n"
                                                 : "Found 2 tablebases, TBLargest: " + largest + ".\nCorrupted table.\n";
      EXPECT_EQ(out.text(), expected) << c.table << " " << what;
    }
  }
  // Nor is a directory where the file should be.
  TempDir dir;
  std::filesystem::create_directory(dir.path() + "/KQvKR.rtbw");
  OutputCapture out;
  test::load_tables(dir.path());
  EXPECT_EQ(wdl_success(cases[0].fen), 0);
  EXPECT_EQ(out.text(), "Found 0 tablebases, TBLargest: 0.\n");
}

TEST(TbRegistry, BrokenDtzFilesDisableTheirTable) {
  const BrokenFile cases[] = {{"KQvKR", ".rtbz", "8/8/8/3k4/8/1r6/1Q6/K7 w - - 0 1"},
                              {"KPvKP", ".rtbz", "8/8/3p4/3k4/8/1P6/8/K7 w - - 0 1"}};
  for (const BrokenFile& c : cases) {
    const std::string good = test::read_file(test::syzygy_dir() + "/" + c.table + c.extension);
    for (const auto& [what, bytes] : broken_variants(good)) {
      TempDir dir;
      dir.write(c.table + ".rtbw", test::read_file(test::syzygy_dir() + "/" + c.table + ".rtbw"));
      dir.write(c.table + c.extension, bytes);
      test::load_tables(dir.path());
      Position pos;
      pos.setFen(c.fen);
      OutputCapture out;
      int tableSuccess = 1;
      tb_probe_dtz_table(pos, 2, &tableSuccess);
      EXPECT_EQ(tableSuccess, 0) << c.table << " " << what;
      tb_probe_dtz_table(pos, 2, &tableSuccess);  // the cache keeps the failure: no second message
      // An empty file is a missing table, which is no fault to report.
      EXPECT_EQ(out.text(), bytes.empty() ? "" : "Corrupted table.\n") << c.table << " " << what;
    }
  }
}

TEST(TbRegistry, FlippedBytesNeverLeadOutsideTheFile) {
  // Damage anywhere (header, indexes, blocks) gives a refused table or some values, and
  // every decode stays inside the file.
  const std::string good = test::read_file(test::syzygy_dir() + "/KQvKR.rtbw");
  test::load_tables("");
  std::mt19937_64 rng(77);
  std::vector<std::string> fens;
  for (int i = 0; i < 200; ++i) {
    Position pos;
    test::random_position("KQvKR", rng, pos);
    fens.push_back(test::fen_of(pos));
  }
  for (int round = 0; round < 48; ++round) {
    std::string bytes = good;
    // Half the rounds hit the first 256 bytes (headers and tables), the rest anywhere.
    for (int flips = 0; flips < 4; ++flips) {
      const std::size_t at = 4 + rng() % ((round % 2 ? bytes.size() : 256) - 4);
      bytes[at] = static_cast<char>(bytes[at] ^ (1 << (rng() % 8)));
    }
    TempDir dir;
    dir.write("KQvKR.rtbw", bytes);
    OutputCapture out;
    test::load_tables(dir.path());
    for (const std::string& fen : fens) {
      int value = 0;
      if (wdl_success(fen, &value)) {
        EXPECT_TRUE(value >= -2 && value <= 2) << round;
      }
    }
  }
}

}  // namespace
}  // namespace zelto
