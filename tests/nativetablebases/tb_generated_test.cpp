// Tables solved by nalimov_gen, plain and compressed, read through ProbeBuiltinTablebase:
// every legal position of the three-man classes in both colourings (in the sanitizer builds
// a sample of kqk and krk) answers the solver's value, the two forms answer alike, a sample agrees
// with the real Syzygy tables, and the known mates come out as the probe's results. kqkr
// runs in the long tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "chess/position.h"
#include "class_positions.h"
#include "emd_writer.h"
#include "generated_tables.h"
#include "index_support.h"
#include "probe_support.h"
#include "syzygy/tbprobe.h"
#include "table_writer.h"
#include "tb_test_support.h"

namespace nativetablebases {
namespace {

using test::ProbeAnswer;

// Where the build is slow: kqk and krk only (the classes of the known mates), every n-th
// placement of their men.
#ifdef ZELTO_SAMPLE_STRIDE
constexpr int STRIDE = ZELTO_SAMPLE_STRIDE;
const std::vector<std::string> CLASSES = {"kqk", "krk"};
#else
constexpr int STRIDE = 1;
const std::vector<std::string> CLASSES = {"kqk", "krk", "kbk", "knk", "kpk"};
#endif

// Solves the classes and writes each twice: plain into `plain`, compressed into `compressed`.
void WriteSolved(const std::vector<std::string>& classes, nalimov::Solver& solver, const std::string& plain,
                 const std::string& compressed) {
  for (const std::string& name : classes)
    for (int side = 0; side < (nalimov::SymmetricClass(name) ? 1 : 2); ++side) {
      const nalimov::TableBytes t = nalimov::SolvedTable(name, side, solver, solver.threads);
      nalimov::WriteTableFile(plain + "/" + nalimov::TableFileName(name, side), t.bytes);
      nalimov::WriteEmdFile(compressed + "/" + nalimov::EmdFileName(name, side), t.bytes);
    }
}

struct Tally {
  std::uint64_t positions = 0, faults = 0;
  std::string example;
  void Fault(const std::string& what) {
    if (faults++ == 0) example = what;
  }
};

// A legal position of a three-man class with the solver's answer, packed small: the
// positions are enumerated once and probed through each form of the tables.
struct KnownPosition {
  std::uint8_t side, swap, king[2], man;
  ProbeAnswer expected;

  nalimov::ClassPosition Position() const {
    nalimov::ClassPosition pos;
    pos.king[0] = king[0];
    pos.king[1] = king[1];
    pos.men[0] = {man};
    pos.swap = swap != 0;
    return pos;
  }
};

// Every `stride`-th legal position, both sides to move and both colourings.
std::vector<KnownPosition> KnownPositions(const std::string& name, nalimov::Solver& solver, int stride) {
  const nalimov::SolvedMaterial& solved = solver.Solve(nalimov::MaterialOfClass(name));
  std::vector<KnownPosition> known;
  for (int side = 0; side < 2; ++side)
    for (int swap = 0; swap < 2; ++swap)
      nalimov::ForEachPosition(name, side, swap, [&](const nalimov::ClassPosition& pos, const nalimov::Board&) {
        // The solver knows the class with its first-named side white.
        nalimov::Board board;
        nalimov::ToBoard(name, swap ? test::SwapColours(pos) : pos, side, board);
        known.push_back({static_cast<std::uint8_t>(side), static_cast<std::uint8_t>(swap),
                         {static_cast<std::uint8_t>(pos.king[0]), static_cast<std::uint8_t>(pos.king[1])},
                         static_cast<std::uint8_t>(pos.men[0][0]), test::AnswerOfPlies(solved.Value(board))});
      }, 0, 64, stride);
  return known;
}

struct FenCase {
  const char* fen;
  ProbeAnswer answer;
};
const FenCase KNOWN_MATES[] = {
    {"k7/2Q5/1K6/8/8/8/8/8 w - - 0 1", {true, 1}},
    {"k7/2Q5/1K6/8/8/8/8/8 b - - 0 1", {true, 0}},   // stalemate
    {"k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", {true, -1}},  // checkmate
    {"8/8/8/5k2/8/8/1Q6/K7 w - - 0 1", {true, 10}},
    {"8/8/8/8/8/2k5/1R6/K7 w - - 0 1", {true, 16}},
    {"k7/1r6/2K5/8/8/8/8/8 b - - 0 1", {true, 16}},  // its colour reverse
};

// A sample through the registered tables against the real ones: win, draw or loss, and for
// kqk and krk (where only mate helps) the distance, which the Syzygy distance-to-zero equals.
void CompareWithSyzygy() {
  zelto::test::load_tables(zelto::test::syzygy_dir());
  zelto::Position position;
  for (const std::string& name : CLASSES) {
    if (name == "kbk" || name == "knk") continue;  // drawn throughout
    const bool distance = name != "kpk";
    Tally tally;
    for (int side = 0; side < 2; ++side)
      nalimov::ForEachPosition(name, side, side == 1, [&](const nalimov::ClassPosition& pos, const nalimov::Board& board) {
        const std::string fen = test::FenOf(board);
        ASSERT_TRUE(position.setFen(fen)) << fen;
        ++tally.positions;
        const ProbeAnswer ours = test::Probe(test::ArgsOf(name, pos, side));
        int success = 0;
        const int wdl = zelto::probe_wdl(position, zelto::empty_history(), &success);
        if (!ours.found || !success || (ours.result > 0) - (ours.result < 0) != (wdl > 0) - (wdl < 0))
          return tally.Fault(fen + " " + std::to_string(ours.result) + " wdl " + std::to_string(wdl));
        if (!distance || ours.result == 0) return;
        const int dtz = zelto::probe_dtz(position, zelto::empty_history(), &success);
        const int plies = ours.result > 0 ? 2 * ours.result - 1 : ours.result == -1 ? 1 : -2 * ours.result - 2;
        if (!success || std::abs(dtz) != plies) tally.Fault(fen + " " + std::to_string(ours.result) + " dtz " + std::to_string(dtz));
      }, 0, 64, 13 * STRIDE);
    EXPECT_GT(tally.positions, 3000u / STRIDE) << name;
    EXPECT_EQ(tally.faults, 0u) << name << ": " << tally.example;
  }
}

TEST(TbGenerated, SolvedThreeManTablesPlainAndCompressed) {
  const std::vector<std::string>& classes = CLASSES;
  test::TempFolder plain, compressed;
  nalimov::Solver solver;
  solver.threads = 4;
  WriteSolved(classes, solver, plain.path(), compressed.path());

  std::vector<std::vector<KnownPosition>> known;
  for (const std::string& name : classes) {
    known.push_back(KnownPositions(name, solver, STRIDE));
    EXPECT_GT(known.back().size(), 50000u / STRIDE) << name;
  }
  std::vector<ProbeAnswer> answers[2];
  for (int form = 0; form < 2; ++form) {
    SCOPED_TRACE(form ? "compressed" : "plain");
    test::Registration registration(form ? compressed.path() : plain.path());
    ASSERT_EQ(registration.result(), 3);
    for (std::size_t c = 0; c < classes.size(); ++c) {
      Tally t;
      for (const KnownPosition& k : known[c]) {
        const nalimov::ClassPosition pos = k.Position();
        const ProbeAnswer answer = test::Probe(test::ArgsOf(classes[c], pos, k.side));
        answers[form].push_back(answer);
        if (answer != k.expected) {
          nalimov::Board board;
          nalimov::ToBoard(classes[c], pos, k.side, board);
          t.Fault(test::FenOf(board) + ": " + std::to_string(answer.result) + " for " + std::to_string(k.expected.result));
        }
      }
      EXPECT_EQ(t.faults, 0u) << classes[c] << ": " << t.example;
    }
    for (const FenCase& c : KNOWN_MATES) EXPECT_EQ(test::Probe(test::ArgsOfFen(c.fen)), c.answer) << c.fen;
    if (form == 1) CompareWithSyzygy();
  }
  EXPECT_TRUE(answers[0] == answers[1]) << "plain and compressed files answer alike";
}

}  // namespace
}  // namespace nativetablebases
