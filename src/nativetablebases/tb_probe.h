#pragma once
// The built-in probe: material to endgame class through a trie, the position's index in the
// class's table, and the stored byte to a mate distance.

#include <cstdint>

#include "nativetablebases/probe_function.h"
#include "nativetablebases/tb_descriptors.h"
#include "nativetablebases/tb_squares.h"

namespace nativetablebases {

// The ProbeFunction of the built-in reader. Answers 0 (no table) while the registry is not
// initialised.
std::int32_t ProbeBuiltinTablebase(const TbMaterialCounts* counts, const TbSquareList* white,
                                   const TbSquareList* black, std::uint32_t sideToMove, std::uint32_t epSquare,
                                   std::int32_t* result);

// The class of a material: its id when white owns the first-named men, minus its id when
// black does, 0 when none (more than three men besides the kings, or no trie).
std::int32_t LookupMaterialClass(const TbMaterialCounts& counts);

// The value stored for `index` in the table of class `id` with table side `side` to move:
// 0 draw, 32767 - n the side to move mates in n, n - 32767 it is mated in n, TB_NO_VALUE
// when the position has none or the table cannot be read.
std::int32_t ReadTableValue(std::uint32_t id, std::uint32_t side, std::uint64_t index);

// ---- The material trie: ten levels over TbMaterialCounts, built by the registry while no
// search runs and read without locks.

// A node: its largest count and one child per count from 0; leaves (level 9) hold class ids.
struct TbTrieNode {
  std::int32_t largest;
  union {
    TbTrieNode* node[4];
    std::int32_t id[4];
  } child;
};

// Builds the trie once; false when memory runs out (no trie then).
bool BuildMaterialTrie();
void FreeMaterialTrie();
bool MaterialTrieBuilt();
TbTrieNode* NewTrieNode(std::int32_t largest, int levelsBelow);
// Stores the class (and its colour reverse unless symmetric); false when it has too many men
// or there is no trie.
bool AddClassToTrie(const TbDescriptor& descriptor);
// Counts the letters of `text` up to a "k" or its end into (pawns, knights, bishops, rooks,
// queens); answers where it stopped.
const char* CountPieceLetters(const char* text, std::uint32_t counts[5]);

}  // namespace nativetablebases
