/*
 * Turns generated table files into things the tests can check. GenerateTables solves or
 * fingerprints each class and writes one file per side. EngineReader loads those files and looks
 * positions up through the engine's index members. CompareWithSyzygy walks the class's placements,
 * renders each as a FEN, and holds the byte it reads against the Syzygy WDL and DTZ probes. Bytes
 * hold a win in n as 127 - n, a loss in n as n - 127 and a draw as 0.
 */
#include "generated_tables.h"

#include <algorithm>

#include "chess/position.h"
#include "class_positions.h"
#include "index_support.h"
#include "nativetablebases/tb_descriptors.h"
#include "syzygy/tbprobe.h"
#include "table_writer.h"
#include "tb_test_support.h"

namespace nativetablebases::test {

void GenerateTables(const std::vector<std::string>& classes, const std::string& dir, bool fingerprint,
                    nalimov::Solver& solver) {
  for (const std::string& name : classes)
    for (int side = 0; side < (nalimov::SymmetricClass(name) ? 1 : 2); ++side) {
      const nalimov::TableBytes t = fingerprint ? nalimov::FingerprintTable(name, side, solver.threads)
                                                : nalimov::SolvedTable(name, side, solver, solver.threads);
      nalimov::WriteTableFile(dir + "/" + nalimov::TableFileName(name, side), t.bytes);
    }
}

EngineReader::EngineReader(const std::string& dir, const std::string& className) : id_(ClassId(className)) {
  BuildIndexTables();
  symmetric_ = TbDescriptorTable[id_].flags & TB_SYMMETRIC;
  for (int side = 0; side < (symmetric_ ? 1 : 2); ++side)
    file_[side] = nalimov::ReadTableFile(dir + "/" + nalimov::TableFileName(className, side));
}

std::int8_t EngineReader::Byte(int side, const nalimov::ClassPosition& pos) const {
  const std::uint64_t index = EngineIndex(id_, side, pos);
  const std::vector<std::int8_t>& file = file_[symmetric_ ? 0 : side];
  // An index past the file's end answers BYTE_NONE instead of reading out of range, and
  // CompareWithSyzygy then counts it as a fault.
  return index < file.size() ? file[index] : nalimov::BYTE_NONE;
}

std::string FenOf(const nalimov::Board& b) {
  std::string fen;
  for (int r = 7; r >= 0; --r) {
    int empty = 0;
    for (int f = 0; f < 8; ++f) {
      const std::int8_t man = b.sq[r * 8 + f];
      if (man == 0) {
        ++empty;
        continue;
      }
      if (empty) fen += static_cast<char>('0' + empty);
      empty = 0;
      // TypeOf indexes the letters from 1, so a type of 1 gives 'P'; black men take the lower-case
      // letter.
      const char letter = " PNBRQK"[nalimov::TypeOf(man)];
      fen += nalimov::ColourOf(man) == nalimov::WHITE ? letter : static_cast<char>(letter - 'A' + 'a');
    }
    if (empty) fen += static_cast<char>('0' + empty);
    if (r) fen += '/';
  }
  // Castling is always written as none. With an en-passant square the trailing space is dropped
  // and the square is inserted, so ep 20 with black to move gives " b - e3 0 1".
  fen += b.stm == nalimov::WHITE ? " w - " : " b - ";
  if (b.ep >= 0) {
    fen.pop_back();
    fen += ' ';
    fen += static_cast<char>('a' + (b.ep & 7));
    fen += static_cast<char>('1' + (b.ep >> 3));
    fen += ' ';
  } else {
    fen += "- ";
  }
  return fen + "0 1";
}

int LongestMate(const std::vector<std::int8_t>& bytes) {
  int longest = 0;
  for (std::int8_t b : bytes)
    if (b > 0 && b < nalimov::BYTE_NONE) longest = std::max(longest, 127 - b);
  return longest;
}

SyzygyComparison CompareWithSyzygy(const std::string& dir, const std::string& className, int stride, bool distance) {
  zelto::test::load_tables(zelto::test::syzygy_dir());
  const EngineReader reader(dir, className);
  SyzygyComparison c;
  zelto::Position pos;
  // Every fault is counted, but only the first eight descriptions are kept as examples.
  auto fault = [&](std::uint64_t& counter, const std::string& what) {
    ++counter;
    if (c.examples.size() < 8) c.examples.push_back(what);
  };
  for (int side = 0; side < 2; ++side)
    for (int swap = 0; swap < 2; ++swap)
      nalimov::ForEachPosition(className, side, swap, [&](const nalimov::ClassPosition& p, const nalimov::Board& b) {
        const std::string fen = FenOf(b);
        if (!pos.setFen(fen)) return fault(c.wdlFaults, "unreadable " + fen);
        ++c.positions;
        const std::int8_t v = reader.Byte(side, p);
        int success = 0;
        const int wdl = zelto::probe_wdl(pos, zelto::empty_history(), &success);
        if (!success) return fault(c.wdlFaults, "no Syzygy value for " + fen);
        // Only the signs are compared, so any win agrees with any positive WDL value.
        const int ours = (v > 0) - (v < 0), theirs = (wdl > 0) - (wdl < 0);
        if (v == nalimov::BYTE_NONE || ours != theirs)
          return fault(c.wdlFaults, fen + " byte " + std::to_string(v) + " wdl " + std::to_string(wdl));
        if (!distance || v == 0) return;
        const int dtz = zelto::probe_dtz(pos, zelto::empty_history(), &success);
        // Mate in n is 2n - 1 plies away, mated in n 2n - 2; the prober answers -1 for a
        // checkmated side.
        const int plies = v > 0 ? 2 * (127 - v) - 1 : v == -126 ? 1 : 2 * (127 + v) - 2;
        if (!success || std::abs(dtz) != plies)
          fault(c.dtmFaults, fen + " byte " + std::to_string(v) + " dtz " + std::to_string(dtz));
      }, 0, 64, stride);
  return c;
}

}  // namespace nativetablebases::test
