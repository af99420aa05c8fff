#pragma once
// A retrograde distance-to-mate solver over plain arrays: every placement of the men of one
// material with either side to move is one slot, and positions are resolved ply by ply from
// the checkmates backwards. Captures and promotions lead into smaller materials, solved
// first. Positions carry no en-passant right, so a material with pawns on both sides is
// not solved.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "board.h"

namespace nalimov {

// Men besides the kings in absolute colours, each side's letters in name order (q r b n p).
struct Material {
  std::string men[2];  // [WHITE], [BLACK]
};
std::string MaterialKey(const Material& m);  // "qp/r"
Material NormalisedMaterial(const Material& m);

// Values in plies from the side to move: 0 draw; d > 0 it mates after d plies (d odd);
// -(d + 1) it is mated after d plies (d even, so a checkmated position holds -1).
inline constexpr std::int16_t VALUE_ILLEGAL = -32768;
inline constexpr std::int16_t VALUE_DRAW = 0;

class SolvedMaterial {
 public:
  explicit SolvedMaterial(const Material& m);

  const Material& GetMaterial() const { return material_; }
  int Men() const { return men_; }  // kings included
  std::uint64_t States() const { return states_; }

  // Slot of a board of this material: side to move, then white king, black king, white's
  // men and black's men in name order, each a base-64 digit.
  std::uint64_t StateOf(const Board& b) const;
  // The board of a slot; false when men share a square.
  bool BoardOf(std::uint64_t state, Board& b) const;
  std::int16_t Value(const Board& b) const { return value[StateOf(b)]; }

  std::vector<std::int16_t> value;

 private:
  Material material_;
  int men_;
  std::uint64_t states_;
  std::vector<std::int8_t> manOf_;  // per digit
};

class Solver {
 public:
  // Solves the material and every material it can turn into; kept until the solver ends.
  const SolvedMaterial& Solve(const Material& m);
  // Prints one line per material solved.
  bool verbose = false;
  int threads = 1;

 private:
  void Run(SolvedMaterial& table);
  std::map<std::string, std::unique_ptr<SolvedMaterial>> solved_;
};

// The materials one capture or promotion can lead to.
std::vector<Material> Successors(const Material& m);

}  // namespace nalimov
