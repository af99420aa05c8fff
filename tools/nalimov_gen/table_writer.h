#pragma once
// The contents of plain Nalimov-format table files: one signed byte per index of the
// reference index, 127 where no legal position maps, and the file as long as one past the
// largest index of a legal position.
//
// Value bytes, from the side to move: 0 draw; 127 - n it mates in n moves; n - 127 it is
// mated in n moves. A checkmated side is mated in 1 (-126); a losing side's n is one more
// than the winner's mate-in count after the loser's best move, and a winner's n equals the
// loser's n after the winner's best move. (The reader maps 127 - b and -127 - b to its
// mate scores; the search's mated node scores -32767 + 1.)

#include <cstdint>
#include <string>
#include <vector>

#include "reference_index.h"
#include "solver.h"

namespace nalimov {

inline constexpr std::int8_t BYTE_NONE = 127;

// "kqkr.nbw" for side 0, "kqkr.nbb" for side 1.
std::string TableFileName(const std::string& className, int side);
// Both sides own the same pieces (no pawns): one file, side 0, serves both sides.
bool SymmetricClass(const std::string& className);
// Both sides own pawns: positions carry en-passant squares the solver does not model.
bool PawnsOnBothSides(const std::string& className);

std::int8_t ByteOfValue(std::int16_t pliesValue);

// The first-named side white: the material the solver takes for the class.
Material MaterialOfClass(const std::string& className);

struct TableBytes {
  std::vector<std::int8_t> bytes;
  std::uint64_t positions = 0;  // indices that hold a value
};

// Solved distance-to-mate bytes of one side of a class.
TableBytes SolvedTable(const std::string& className, int side, Solver& solver, int threads);

// A byte in -126..126 derived from the position alone, the same for all its symmetric
// images and colourings, to exercise a reader's storage path without solving the class.
std::int8_t FingerprintByte(const std::string& className, int side, const ClassPosition& pos);
TableBytes FingerprintTable(const std::string& className, int side, int threads);

void WriteTableFile(const std::string& path, const std::vector<std::int8_t>& bytes);
std::vector<std::int8_t> ReadTableFile(const std::string& path);

}  // namespace nalimov
