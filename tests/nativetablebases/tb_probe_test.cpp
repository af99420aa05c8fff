// The built-in probe: the material trie, which list goes first, which index function and
// which file answer, en-passant validation, the stored byte to a result, and kppkp's special
// indices. Tables are sparse files or patterns of the reference index.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "class_positions.h"
#include "nativetablebases/tb_cache.h"
#include "nativetablebases/tb_descriptors.h"
#include "nativetablebases/tb_probe.h"
#include "nativetablebases/tb_registry.h"
#include "probe_support.h"

namespace nativetablebases {
namespace {

using test::ProbeAnswer;

// Fills the count slots in list order and leaves the rest zero, so Counts({0, 0, 0, 0, 1}) sets
// slot 4 alone; the list may not be longer than the count array.
TbMaterialCounts Counts(std::initializer_list<std::uint32_t> ten) {
  TbMaterialCounts c{};
  int i = 0;
  for (std::uint32_t v : ten) c.count[i++] = v;
  return c;
}

// Uniform draw tables for five classes are registered, and each case checks which class id the
// material counts map to, including its sign and the zero of "no class".
TEST(TbProbe, MaterialTrie) {
  test::TempFolder folder;
  // A symmetric name runs the side loop once, so it gets only its .nbw file.
  for (const char* name : {"kqk", "kqkr", "knkn", "kpkp", "kqqqk"})
    for (int side = 0; side < (test::SymmetricName(name) ? 1 : 2); ++side)
      test::WriteUniformTable(folder / (std::string(name) + (side ? ".nbb" : ".nbw")), test::PublishedPositions(name, side), 0);
  // Five is the largest class written (kqqqk has five men), so registration reports 5.
  test::Registration registration(folder.path());
  EXPECT_EQ(registration.result(), 5);
  struct Case {
    const char* what;
    TbMaterialCounts counts;
    std::int32_t id;
  };
  // A positive id means white holds the material as the class names it, a negative id means the
  // colours are reversed, and zero means no class or no registered file.
  const Case cases[] = {
      {"kings only", Counts({}), 0},
      {"kqk", Counts({0, 0, 0, 0, 1}), 5},
      {"kqk reversed", Counts({0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), -5},
      {"kqqqk", Counts({0, 0, 0, 0, 3}), 145},
      {"kqqqk reversed", Counts({0, 0, 0, 0, 0, 0, 0, 0, 0, 3}), -145},
      {"four men besides the kings", Counts({0, 0, 0, 1, 3}), 0},
      {"four queens", Counts({0, 0, 0, 0, 4}), 0},
      {"kqkr, black owns the queen", Counts({0, 0, 0, 1, 0, 0, 0, 0, 0, 1}), -19},
      {"kqkr", Counts({0, 0, 0, 0, 1, 0, 0, 0, 1, 0}), 19},
      {"knkn: one id", Counts({0, 1, 0, 0, 0, 0, 1}), 8},
      {"kpkp: always reversed", Counts({1, 0, 0, 0, 0, 1}), -6},
      {"krk: no file", Counts({0, 0, 0, 1}), 0},
      {"a count far too large", Counts({0xffffffff}), 0},
  };
  // Each case is looked up on its own; the registration above stays in place for all of them.
  for (const Case& c : cases) EXPECT_EQ(LookupMaterialClass(c.counts), c.id) << c.what;
}

TEST(TbProbe, UnregisteredAndUnknownMaterialLeaveTheResultAlone) {
  // The result field starts at -999999, so a probe that does not answer must leave that value
  // untouched.
  const ProbeAnswer none{false, -999999};
  EXPECT_EQ(test::Probe(test::ArgsOfFen("k7/2Q5/1K6/8/8/8/8/8 w - - 0 1")), none) << "no registry";
  test::TempFolder folder;
  test::WriteUniformTable(folder / "kqk.nbw", test::PublishedPositions("kqk", 0), 0);
  test::Registration registration(folder.path());
  // Only kqk.nbw exists and every byte in it is 0, so white to move answers a draw, 0.
  EXPECT_EQ(test::Probe(test::ArgsOfFen("k7/2Q5/1K6/8/8/8/8/8 w - - 0 1")), (ProbeAnswer{true, 0}));
  EXPECT_EQ(test::Probe(test::ArgsOfFen("k7/2Q5/1K6/8/8/8/8/8 b - - 0 1")), none) << "no kqk.nbb";
  EXPECT_EQ(test::Probe(test::ArgsOfFen("k7/8/1K6/8/8/8/8/8 w - - 0 1")), none) << "kings only";
  EXPECT_EQ(test::Probe(test::ArgsOfFen("k7/2QQ4/1K6/8/8/8/8/2QQ4 w - - 0 1")), none) << "four men";
  EXPECT_EQ(test::Probe(test::ArgsOfFen("k7/2R5/1K6/8/8/8/8/8 w - - 0 1")), none) << "no table";
}

// Kings side by side (a board no table holds) have no value, even in a table of draws.
TEST(TbProbe, KingsSideBySideHaveNoValue) {
  // Both sides of each table are written with byte 0, so any missing value comes from the board
  // and not from the file.
  test::TempFolder folder;
  for (const char* name : {"kqk", "kpkp", "kqqqk"})
    for (int side = 0; side < 2; ++side)
      test::WriteUniformTable(folder / (std::string(name) + (side ? ".nbb" : ".nbw")), test::PublishedPositions(name, side), 0);
  test::Registration registration(folder.path());
  // Kings two squares apart answer a draw first, which shows the table itself is usable before the
  // adjacent-king boards are tried.
  ASSERT_EQ(test::Probe(test::ArgsOfFen("8/8/8/5k2/8/8/1Q6/K7 w - - 0 1")), (ProbeAnswer{true, 0})) << "kings apart";
  for (const char* fen : {"8/8/8/8/8/8/1Q6/Kk6 w - - 0 1", "8/8/8/8/8/8/1Q6/Kk6 b - - 0 1", "8/8/8/4Kk2/8/8/8/Q7 w - - 0 1",
                          "8/8/8/8/2Pp4/3K4/4k3/8 b - c3 0 1", "8/8/8/8/2Pp4/3K4/4k3/8 w - - 0 1",
                          "7k/6K1/8/8/8/8/8/QQQ5 b - - 0 1", "QQQ5/8/8/8/8/8/6K1/7k w - - 0 1"})
    EXPECT_EQ(test::Probe(test::ArgsOfFen(fen)), (ProbeAnswer{false, test::NO_VALUE_RESULT})) << fen;
}

// Which list goes first, which index function and which file answer, against the pattern
// byte of the position's reference index in the file that holds it.
TEST(TbProbe, ListsIndexFunctionsAndFiles) {
  // Pattern files give each reference index its own byte from the seed, so reading a wrong index
  // or a wrong file changes the answer.
  test::TempFolder folder;
  constexpr std::uint32_t SEED = 77;
  for (const char* name : {"kqkr", "knkn", "kpkp", "kbkp"}) test::WritePatternFiles(folder.path(), name, SEED, false);
  test::Registration registration(folder.path());
  struct Case {
    const char* what;
    const char* name;
    int side;
    bool swap;
    bool enPassant;
  };
  const Case cases[] = {
      {"kqkr, white queen, white to move", "kqkr", 0, false, false},
      {"kqkr, black queen, black to move: lists exchanged, table side 0", "kqkr", 0, true, false},
      {"kqkr, black queen, white to move", "kqkr", 1, true, false},
      {"knkn, black to move: side 1's function, side 0's file", "knkn", 1, false, false},
      {"knkn, white to move, reversed", "knkn", 1, true, false},
      {"kpkp, white to move: table side 1, kpkp.nbb", "kpkp", 1, true, false},
      {"kpkp, black to move: kpkp.nbw", "kpkp", 0, true, false},
      {"kpkp with en passant", "kpkp", 1, true, true},
      {"kpkp with en passant, black to move", "kpkp", 0, true, true},
      {"kbkp", "kbkp", 0, false, false},
      {"kbkp reversed", "kbkp", 1, true, false},
  };
  // A fixed seed makes the 300 random positions of each case the same on every run.
  std::mt19937_64 rng(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int i = 0; i < 300; ++i) {
      // An en-passant square is requested only on odd iterations, so those cases test boards with
      // it and boards without it.
      const nalimov::ClassPosition pos = nalimov::RandomPosition(c.name, c.side, c.swap, c.enPassant && i % 2, rng);
      // The expected answer comes from the pattern byte at the position's reference index in the
      // file for that side, worked out apart from the probe.
      ASSERT_EQ(test::Probe(test::ArgsOf(c.name, pos, c.side)),
                test::AnswerOfByte(test::PatternByteOf(c.name, c.side, pos, SEED)));
    }
  }
}

// Each pair differs only in the en-passant square, and the square must change the answer only when
// an enemy pawn stands beside the pawn that moved.
TEST(TbProbe, EnPassantWithoutACapturerIsIgnored) {
  test::TempFolder folder;
  test::WritePatternFiles(folder.path(), "kpkp", 3, false);
  test::Registration registration(folder.path());
  struct Case {
    const char* withSquare;
    const char* without;
    bool capturer;
  };
  const Case cases[] = {
      {"8/8/8/8/1p2P3/8/8/K6k b - e3 0 1", "8/8/8/8/1p2P3/8/8/K6k b - - 0 1", false},
      {"8/8/8/8/3pP3/8/8/K6k b - e3 0 1", "8/8/8/8/3pP3/8/8/K6k b - - 0 1", true},
      {"8/8/8/8/4Pp2/8/8/K6k b - e3 0 1", "8/8/8/8/4Pp2/8/8/K6k b - - 0 1", true},
      {"8/8/8/8/P6p/8/8/K6k b - a3 0 1", "8/8/8/8/P6p/8/8/K6k b - - 0 1", false},  // h4 is not beside a3
      {"K6k/8/8/3Pp3/8/8/8/8 w - e6 0 1", "K6k/8/8/3Pp3/8/8/8/8 w - - 0 1", true},
      {"K6k/8/8/P3p3/8/8/8/8 w - e6 0 1", "K6k/8/8/P3p3/8/8/8/8 w - - 0 1", false},
  };
  for (const Case& c : cases) {
    // Both boards are probed against the same kpkp pattern files.
    const ProbeAnswer with = test::Probe(test::ArgsOfFen(c.withSquare)), without = test::Probe(test::ArgsOfFen(c.without));
    if (c.capturer)
      EXPECT_NE(with, without) << c.withSquare << ": the en-passant block is another index";
    else
      EXPECT_EQ(with, without) << c.withSquare;
  }
}

// Every stored byte to its result, on a kqk file that holds nothing else.
TEST(TbProbe, StoredBytesToResults) {
  // Each byte fills a whole kqk.nbw file, so any legal kqk position answers that byte.
  struct Case {
    std::int8_t byte;
    ProbeAnswer answer;
  };
  // For bytes 1 to 126 the answer is 127 minus the byte, so 60 gives 67; byte 127 means no value.
  const Case cases[] = {
      {0, {true, 0}},        {126, {true, 1}},    {1, {true, 126}},    {-128, {true, 127}},
      {-1, {true, -126}},    {-126, {true, -1}},  {-127, {true, -127}}, {60, {true, 67}},
      {127, {false, test::NO_VALUE_RESULT}},
  };
  for (const Case& c : cases) {
    // A fresh folder and registration for each byte keeps a value cached for an earlier byte from
    // answering.
    test::TempFolder folder;
    test::WriteUniformTable(folder / "kqk.nbw", test::PublishedPositions("kqk", 0), c.byte);
    test::Registration registration(folder.path());
    EXPECT_EQ(test::Probe(test::ArgsOfFen("8/8/8/5k2/8/8/1Q6/K7 w - - 0 1")), c.answer) << int{c.byte};
  }
}

// Seven kppkp positions are mated in 128, beyond a byte: answered without the file.
TEST(TbProbe, KppkpMatedIn128WithoutReadingTheFile) {
  // Registration needs the file present, so it is written first and removed afterwards.
  test::TempFolder folder;
  test::WriteUniformTable(folder / "kppkp.nbb", test::PublishedPositions("kppkp", 1), 0);
  test::Registration registration(folder.path());
  EXPECT_EQ(registration.result(), 5);
  // With the file gone, only an index answered without reading it can return a value.
  std::filesystem::remove(folder / "kppkp.nbb");
  // Index 56802428 of table 36, side 1, is one of the special indices and is answered with no file
  // read.
  EXPECT_EQ(ReadTableValue(36, 1, 56802428), -32639);
  // Decoding reference index 71071628 gives real boards for a second special index, so the whole
  // probe path is checked, not just the table read.
  const std::vector<nalimov::ClassPosition> positions = nalimov::ReferenceIndex("kppkp", 1).Decode(71071628);
  ASSERT_FALSE(positions.empty());
  EXPECT_EQ(test::Probe(test::ArgsOf("kppkp", positions[0], 1)), (ProbeAnswer{true, -128}));
  // No read has failed so far, so side 1 of the table is still in use.
  EXPECT_FALSE(TableDropped(TbDescriptorTable[36], 1));
  // Any other index reads the file, which is gone.
  EXPECT_EQ(ReadTableValue(36, 1, 56802429), TB_NO_VALUE);
  // The failed read of the missing file drops that side of the table.
  EXPECT_TRUE(TableDropped(TbDescriptorTable[36], 1));
}

}  // namespace
}  // namespace nativetablebases
