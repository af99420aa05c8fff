#pragma once
// The real Syzygy tables, read through the UCI engine's prober, as the oracle of the
// bitbases: positions of one ending, the stronger side white and to move.

#include <cstdint>
#include <random>
#include <string>

#include "chess/position.h"
#include "nativeengine/bitbase.h"

namespace bitbase_test {

struct Ending {
  const char* name;
  int men;
  zelto::Piece pieces[5];  // in the probe's order
  int (*probe)(std::uint32_t*, const zeltomax::BitbaseImage&);
  const zeltomax::BitbaseImage* image;
};

extern const Ending KRKP, KQKP, KRKN, KRPKR, KQPKQ;

// Registers ../shared/syzygy and ../shared/syzygy-kq once, and loads the two files from the
// build tree.
void load_oracle();

inline constexpr int NO_POSITION = -100;

// The Syzygy WDL value for the side to move (-2 .. 2) of the men on the squares (rank by
// rank), or NO_POSITION when men share a square, a pawn stands on a back rank or the side
// not to move is in check.
int oracle_wdl(zelto::Position& pos, const zelto::Piece* pieces, const std::uint32_t* squares, int men, int side);

// What the oracle says of the squares (rank by rank, probe order): 1 white wins (or wins but
// for the fifty-move rule), 0 not, -1 no such position (men on one square, a pawn on a back
// rank, or the black king attacked).
int oracle_verdict(zelto::Position& pos, const Ending& ending, const std::uint32_t* squares);

// The probe's answer on a copy of the squares.
int probe(const Ending& ending, const std::uint32_t* squares);

// A position text for failure messages.
std::string describe(const Ending& ending, const std::uint32_t* squares);

struct Tally {
  std::uint64_t positions = 0, won = 0, wrong = 0;
  std::string firstWrong;
};

// Every position of the ending (threads share the work by the stronger king's square).
Tally compare_all(const Ending& ending);
// `count` random positions that can occur, from a fixed seed.
Tally compare_sample(const Ending& ending, int count, std::uint64_t seed);

}  // namespace bitbase_test
