#pragma once
// Helpers of the tests over tables made by nalimov_gen: generation into a scratch folder,
// the engine's reading of a generated file, and the real Syzygy tables' verdict.

#include <cstdint>
#include <string>
#include <vector>

#include "board.h"
#include "reference_index.h"
#include "solver.h"

namespace nativetablebases::test {

// Solves the classes (or fills them with fingerprints) and writes their files into `dir`;
// answers the files' sizes by class name and side.
void GenerateTables(const std::vector<std::string>& classes, const std::string& dir, bool fingerprint,
                    nalimov::Solver& solver);

// A generated file read through the engine's descriptor table: the byte of a position
// of the class, its side to move given by `side`.
class EngineReader {
 public:
  EngineReader(const std::string& dir, const std::string& className);
  std::int8_t Byte(int side, const nalimov::ClassPosition& pos) const;
  std::uint64_t FileSize(int side) const { return file_[side].size(); }

 private:
  int id_;
  bool symmetric_;
  std::vector<std::int8_t> file_[2];
};

// The FEN of a board of the generator.
std::string FenOf(const nalimov::Board& b);

// The largest n of the bytes "mate in n" (127 - n) of a file.
int LongestMate(const std::vector<std::int8_t>& bytes);

struct SyzygyComparison {
  std::uint64_t positions = 0, wdlFaults = 0, dtmFaults = 0;
  std::vector<std::string> examples;
};
// A sample of every `stride`-th placement of the class's men, the legal ones (both sides to move, both colourings):
// the generated value's win, draw or loss against the Syzygy WDL value, and with
// `distance` the mate distance in plies against the Syzygy DTZ value.
SyzygyComparison CompareWithSyzygy(const std::string& dir, const std::string& className, int stride, bool distance);

}  // namespace nativetablebases::test
