// kqkr solved whole (about half a minute on four threads), plain and compressed: every legal
// position of both colourings through the probe against the solver, and against the Syzygy
// tables' win, draw or loss; and its fingerprint tables, where every position finds its own
// byte. Run by hand: ctest --preset long.
#include <gtest/gtest.h>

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

// Counts probed positions and faults, keeping only the first faulting position as the example so a
// failure message shows one case rather than every one.
struct Tally {
  std::uint64_t positions = 0, faults = 0;
  std::string example;
  void Fault(const std::string& what) {
    // Post-increment means faults is zero on the first call only, so the example is set once and
    // later faults are just counted.
    if (faults++ == 0) example = what;
  }
};

TEST(TbGeneratedLong, KqkrSolvedEveryPosition) {
  test::TempFolder plain, compressed;
  nalimov::Solver solver;
  solver.threads = 8;
  // Each side's table is solved once and written twice, plain and compressed, so both forms come
  // from the same bytes.
  for (int side = 0; side < 2; ++side) {
    const nalimov::TableBytes t = nalimov::SolvedTable("kqkr", side, solver, solver.threads);
    nalimov::WriteTableFile(plain / nalimov::TableFileName("kqkr", side), t.bytes);
    nalimov::WriteEmdFile(compressed / nalimov::EmdFileName("kqkr", side), t.bytes);
  }
  // The expected values come from the solver's own result for the material, not from the files
  // written above.
  const nalimov::SolvedMaterial& solved = solver.Solve(nalimov::MaterialOfClass("kqkr"));
  zelto::test::load_tables(zelto::test::syzygy_dir());
  zelto::Position position;
  for (int form = 0; form < 2; ++form) {
    SCOPED_TRACE(form ? "compressed" : "plain");
    // The registration points the probe at one form's folder for the length of that form's pass.
    test::Registration registration(form ? compressed.path() : plain.path(), 64 << 20);
    std::uint64_t positions = 0, faults = 0, wdlFaults = 0;
    for (int side = 0; side < 2; ++side)
      for (int swap = 0; swap < 2; ++swap)
        nalimov::ForEachPosition("kqkr", side, swap, [&](const nalimov::ClassPosition& pos, const nalimov::Board& b) {
          nalimov::Board board;
          // With swap set, the colours are swapped back before building the board, because the
          // solver knows the class with its first-named side white.
          nalimov::ToBoard("kqkr", swap ? test::SwapColours(pos) : pos, side, board);
          const ProbeAnswer answer = test::Probe(test::ArgsOf("kqkr", pos, side));
          ++positions;
          // Only the first mismatch adds a failure message; the rest only raise the count checked
          // below.
          if (answer != test::AnswerOfPlies(solved.Value(board)) && faults++ == 0)
            ADD_FAILURE() << test::FenOf(b) << ": " << answer.result;
          // The Syzygy check runs on every 17th position and only in the plain pass, which keeps
          // the slower outside probe to a sample.
          if (positions % 17 != 0 || form == 1) return;
          position.setFen(test::FenOf(b));
          int success = 0;
          const int wdl = zelto::probe_wdl(position, zelto::empty_history(), &success);
          // Only the signs are compared (win, draw or loss), and a failed Syzygy probe counts as a
          // fault too.
          if (!success || (answer.result > 0) - (answer.result < 0) != (wdl > 0) - (wdl < 0)) ++wdlFaults;
        });
    // The lower bound catches an enumeration that silently yields far too few positions.
    EXPECT_GT(positions, 5000000u);
    EXPECT_EQ(faults, 0u);
    EXPECT_EQ(wdlFaults, 0u);
  }
}

// kqkr's fingerprint tables: each sampled position finds its own byte, plain and compressed.
TEST(TbGeneratedLong, KqkrFingerprints) {
  test::TempFolder plain, compressed;
  for (int side = 0; side < 2; ++side) {
    const nalimov::TableBytes t = nalimov::FingerprintTable("kqkr", side, 4);
    nalimov::WriteTableFile(plain / nalimov::TableFileName("kqkr", side), t.bytes);
    nalimov::WriteEmdFile(compressed / nalimov::EmdFileName("kqkr", side), t.bytes);
  }
  std::vector<ProbeAnswer> answers[2];
  for (int form = 0; form < 2; ++form) {
    test::Registration registration(form ? compressed.path() : plain.path());
    ASSERT_EQ(registration.result(), 4);
    Tally tally;
    for (int side = 0; side < 2; ++side)
      for (int swap = 0; swap < 2; ++swap)
        nalimov::ForEachPosition("kqkr", side, swap, [&](const nalimov::ClassPosition& pos, const nalimov::Board& board) {
          const ProbeAnswer answer = test::Probe(test::ArgsOf("kqkr", pos, side));
          // Answers are kept in enumeration order, so the two forms can be compared entry by entry
          // at the end.
          answers[form].push_back(answer);
          ++tally.positions;
          if (answer != test::AnswerOfByte(nalimov::FingerprintByte("kqkr", side, pos))) tally.Fault(test::FenOf(board));
        });
    EXPECT_GT(tally.positions, 5000000u);
    EXPECT_EQ(tally.faults, 0u) << (form ? "compressed: " : "plain: ") << tally.example;
  }
  // Vector equality needs the same count and the same answer at every position, so the plain and
  // compressed files must answer alike everywhere.
  EXPECT_TRUE(answers[0] == answers[1]);
}

}  // namespace
}  // namespace nativetablebases
