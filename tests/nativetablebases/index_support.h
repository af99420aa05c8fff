#pragma once
// Helpers of the index tests: a class position as the engine's square lists, the engine's
// member applied to it, its symmetric images, and the published table of members.

#include <cstdint>
#include <string>

#include "nativetablebases/tb_squares.h"
#include "reference_index.h"

namespace nativetablebases::test {

struct PublishedMember {
  int id;
  const char* name;
  const char* digits[2];
  std::uint64_t positions[2];
  std::uint64_t range[2];
};
extern const PublishedMember PUBLISHED_MEMBERS[145];

int ClassId(const std::string& name);

// The square lists of the position: the first-named side's men, the other side's.
void ToSquareLists(const std::string& className, const nalimov::ClassPosition& pos, TbSquareList& first,
                   TbSquareList& second);

// The engine's member of class `id` and table side `side` applied to the position.
std::uint64_t EngineIndex(int id, int side, const nalimov::ClassPosition& pos);

// The same position mirrored left to right, upside down with the colours exchanged (pawn
// classes), or under any of the eight symmetries of the square (pawnless classes).
nalimov::ClassPosition MirrorFiles(const nalimov::ClassPosition& pos);
nalimov::ClassPosition SwapColours(const nalimov::ClassPosition& pos);
nalimov::ClassPosition Transform(const nalimov::ClassPosition& pos, int symmetry);  // 0-7

// Both kings on the a1-h8 or on the a8-h1 diagonal: the pawnless index keeps the two
// reflections in that diagonal apart.
bool KingsOnOneDiagonal(const nalimov::ClassPosition& pos);

// A key shared by exactly the positions that are images of each other under the class's
// symmetries and reorderings of equal men.
std::uint64_t SymmetryKey(const std::string& className, const nalimov::ClassPosition& pos);

}  // namespace nativetablebases::test
