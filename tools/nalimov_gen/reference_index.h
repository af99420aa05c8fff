#pragma once
// A second, plain reading of the Nalimov-format index: every step computed by counting
// over the board, nothing shared with the engine's index members. The generator writes
// its files through it; the tests hold the engine's members against it.

#include <cstdint>
#include <string>
#include <vector>

namespace nalimov {

// A position of one class as the index sees it. Squares a1 0, b1 1, ..., h8 63.
struct ClassPosition {
  int king[2] = {0, 0};        // the first-named side's king, the other side's king
  std::vector<int> men[2];     // each side's men in the order of the class name's letters
  int ep = -1;                 // the square behind a pawn that has just advanced two squares
  bool swap = false;           // black owns the first-named side's men
};

// The letters of each side's men ("kqkr": {"q", "r"}).
struct ClassMen {
  std::string side[2];
};
ClassMen SplitClassName(const std::string& name);

class ReferenceIndex {
 public:
  // `side` 0: the first-named side to move; 1: the other side.
  ReferenceIndex(const std::string& className, int side);

  std::uint64_t Index(const ClassPosition& pos) const;
  // One past the largest index the scheme can give, en-passant block included.
  std::uint64_t Range() const { return normalRange_ + epEntries_ * 14; }
  std::uint64_t NormalRange() const { return normalRange_; }
  // The radix digits in significance order, e.g. "b(62) n(61)", or "-".
  std::string DigitText() const;
  bool HasEnPassant() const { return epEntries_ > 0; }

  // Every position with the mover's king on files a-d (pawnless: in the canonical
  // triangle) and the first-named side white that has `index` in the normal part.
  std::vector<ClassPosition> Decode(std::uint64_t index) const;

  const std::string& ClassName() const { return name_; }
  int Side() const { return side_; }
  bool Pawns() const { return pawns_; }

 private:
  // Squares of the class's men after the symmetry step: 0 and 1 the kings (first-named
  // side's, other side's), then the men in the order of the class name's letters.
  using Squares = int[8];

  std::uint64_t NormalIndex(const Squares& sq) const;
  std::uint64_t EnPassantIndex(const Squares& sq, int e) const;
  std::uint64_t BlockSize(int k1, int k2) const;
  int RankOf(int kind, int k1, int k2, int sq) const;
  int AllowedCount(int kind, int k1, int k2) const;

  std::string name_;
  int side_;
  bool pawns_;
  ClassMen men_;
  int menCount_ = 2;           // kings included
  char letter_[8] = {};        // per man
  int owner_[8] = {};          // per man: 0 first-named side, 1 other
  // Which men are ranked with the king pair: the mover's, else the other side's pawns.
  bool offsetIsMover_;
  bool offsetIsOtherPawns_;
  bool flip_;
  struct Group {
    int kind;
    std::vector<int> men;
  };
  std::vector<Group> groups_;  // offset men by kind, most significant first
  struct Digit {
    char letter;
    bool pawn;
    std::vector<int> men;
    std::vector<int> before;  // the men placed before it, kings included
    std::uint64_t radix;
  };
  std::vector<Digit> digits_;  // significance order
  std::vector<std::uint64_t> offsets_;
  std::uint64_t offsetTotal_ = 0;
  int kingPairs_ = 0;
  std::uint64_t radixProduct_ = 1;
  std::uint64_t normalRange_ = 0;
  std::uint64_t epEntries_ = 0;
  std::vector<int> pairNumber_;  // [k1 * 64 + k2], -1 when not numbered
  std::vector<int> rank_;        // [(kind * 64 + other king) * 64 + square], -1 when not allowed
  std::vector<int> allowedCount_;  // [kind * 64 + other king]
  std::vector<std::uint64_t> epOffsets_;  // the piece's own one-man offsets (side 0 of kXpkp)
};

}  // namespace nalimov
