#pragma once
// Exact win/draw tables of small endings, solved backwards from the mates: for every
// position of a material and either side to move, whether white forces mate.
//
// A table indexes its men in a fixed order (white king, black king, then the other men by
// colour and type) as square0 * 64^(n-1) + ... + square(n-1). Captures and promotions leave
// the table for a smaller or different material, which is solved first.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "board.h"

namespace bitbase_gen {

struct Man {
  int colour;
  int type;
};

// The men of a table in table order. Holds at most one man of each colour and type besides
// the kings, which is all the endings here need.
class Material {
 public:
  // "KRvKP": white's men, "v", black's men.
  explicit Material(const std::string& name);
  Material(std::vector<Man> men);

  const std::vector<Man>& men() const { return men_; }
  int count() const { return static_cast<int>(men_.size()); }
  std::uint64_t signature() const;
  std::string name() const;
  // White cannot mate at all: a bare king, or a lone minor piece against a bare king.
  bool whiteCannotMate() const;

 private:
  void sort();
  std::vector<Man> men_;
};

struct TableCounts {
  std::uint64_t legal[2] = {0, 0};
  std::uint64_t won[2] = {0, 0};
};

class Table {
 public:
  Table(const Material& material, bool blockedPawns);

  const Material& material() const { return material_; }
  int men() const { return material_.count(); }
  std::size_t size() const { return size_; }
  // Only positions with the white pawn directly below the black pawn (the pawns never move).
  bool blockedPawns() const { return blockedPawns_; }

  std::size_t index(const int* squares) const {
    std::size_t i = 0;
    for (int m = 0; m < men(); ++m) i = i * 64 + static_cast<std::size_t>(squares[m]);
    return i;
  }
  void squares(std::size_t index, int* out) const {
    for (int m = men() - 1; m >= 0; --m, index >>= 6) out[m] = static_cast<int>(index & 63);
  }
  // White mates by force with `side` to move (false for positions that cannot occur).
  bool won(int side, std::size_t index) const {
    return !trivial_ && (bits_[side][index >> 6] >> (index & 63)) & 1;
  }

  const TableCounts& counts() const { return counts_; }

 private:
  friend class Solver;
  Material material_;
  bool blockedPawns_;
  bool trivial_;
  std::size_t size_;
  std::vector<std::uint64_t> bits_[2];
  TableCounts counts_;
};

class Solver {
 public:
  explicit Solver(int threads) : threads_(threads) {}

  // Solves the material (after everything its captures and promotions reach), checks each
  // result against a one-ply look-ahead over the successors, and keeps the table.
  const Table& solve(const Material& material, bool blockedPawns = false);

 private:
  struct Exit;
  void solveTable(Table& table);
  std::uint64_t verifyTable(const Table& table);
  std::vector<Exit> exitsOf(const Table& table);

  int threads_;
  std::unordered_map<std::uint64_t, std::unique_ptr<Table>> tables_;
};

// A table's men, squares and side to move as FEN board text and side ("8/8/.../8 w").
std::string position_text(const Material& material, const int* squares, int side);

}  // namespace bitbase_gen
