#pragma once
// The endgame handlers against the real Syzygy tables (read through the UCI engine's prober):
// positions of one material are set up as records, handed to the handler of their phase, and
// what it did is tallied per rule beside the tables' verdict. Every position is also handed
// over with its colours flipped, which must give the mirrored answer.

#include <cstdint>
#include <map>
#include <string>

#include "chess/types.h"
#include "nativeengine/eval_scratch.h"
#include "nativeengine/ply_record.h"

namespace endgame_test {

// Men of a material, kings first (white, black), in the UCI engine's piece codes.
struct Material {
  const char* name;
  int men;
  zelto::Piece pieces[6];
};

Material MakeMaterial(const char* name);  // "KBPvKP": white's men, then black's

// What a handler did with one position.
enum class Outcome { Unchanged, Adjusted, Final, DeadDraw, Draw, BitbaseNotWon };
const char* OutcomeName(Outcome outcome);

struct Effect {
  Outcome outcome;
  const char* rule;       // null when no rule acted
  std::int32_t value;     // white's view: the final value, or the value returned (from 0)
  zeltomax::RecordScale scale;
};

// One rule's positions by the tables' verdict, white's view: [0] black wins, [1] draw (cursed
// and blessed included), [2] white wins.
struct RuleTally {
  Outcome outcome = Outcome::Unchanged;
  std::uint64_t byVerdict[3] = {0, 0, 0};
  std::uint64_t positions() const { return byVerdict[0] + byVerdict[1] + byVerdict[2]; }
};

struct Survey {
  std::map<std::string, RuleTally> rules;
  std::uint64_t positions = 0;
  std::uint64_t noTable = 0;
  // Broken promises: a dead draw the tables win, a KPK or bitbase verdict they contradict, a
  // flipped position answered otherwise than mirrored. Each keeps its first example.
  std::uint64_t falseDeadDraws = 0, wrongVerdicts = 0, asymmetric = 0;
  std::string firstFalseDeadDraw, firstWrongVerdict, firstAsymmetric;
};

// Every legal position of the material, either side to move (only those `only` accepts, when given).
Survey SurveyAll(const Material& material, bool (*only)(const std::uint32_t* squares) = nullptr);
// `count` random legal positions from a fixed seed.
Survey SurveySample(const Material& material, int count, std::uint64_t seed);

// The position as a FEN (rank by rank squares, colours flipped when asked), and the Syzygy
// value of it for the side to move (-2 .. 2), or -100 when it is no legal position.
std::string FenOf(const Material& material, const std::uint32_t* squares, int side, bool flip);
int TableValue(const Material& material, const std::uint32_t* squares, int side);

// The tally as lines "rule  outcome  positions  black wins  draws  white wins".
std::string Describe(const Survey& survey);

}  // namespace endgame_test
