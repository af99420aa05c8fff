/*
 * Answers a probe from the built-in tables. A ten-level trie maps both sides' men counts to a
 * class id, negated when the class is stored with the colours reversed. The class's index member
 * turns the squares into a position index, and the cached byte at that index becomes a score.
 * BuildMaterialTrie must run, and AddClassToTrie must be called for each class, before any probe
 * finds a class; both run while no search runs.
 */
#include "nativetablebases/tb_probe.h"

#include <cstdlib>

#include "nativetablebases/tb_cache.h"

namespace nativetablebases {

namespace {

// The levels are the pawn, knight, bishop, rook and queen counts of white, then the same five of
// black, matching TbMaterialCounts::count.
constexpr int TRIE_LEVELS = 10;
// Each node's largest is its parent's less the count chosen there, so the ten counts together
// never exceed three men besides the kings. For example, 1 at the root and 2 at level 1 leave 0
// for every level below.
constexpr std::int32_t TRIE_ROOT_LARGEST = 3;
constexpr std::uint32_t KPPKP = 36;
// kppkp positions whose side to move (table side 1) is mated in 128, beyond a byte.
constexpr std::uint64_t KPPKP_MATED_IN_128[] = {56802428, 56811076, 56849992, 56858640, 59592489, 67775659, 71071628};
constexpr std::int32_t MATED_IN_128 = -32639;

// Written by BuildMaterialTrie and FreeMaterialTrie while no search runs; read by the probes.
TbTrieNode* gTrieRoot = nullptr;

// Only nodes above the last level own child nodes; the last level's child holds ids, which are not
// freed. Children left null by calloc are skipped.
void FreeTrieNode(TbTrieNode* node, int level) {
  if (node == nullptr) return;
  if (level < TRIE_LEVELS - 1)
    for (std::int32_t c = 0; c <= node->largest; ++c) FreeTrieNode(node->child.node[c], level + 1);
  std::free(node);
}

// The leaf slot of a material, or null when a count exceeds what the trie holds.
std::int32_t* TrieLeaf(const std::uint32_t counts[TRIE_LEVELS]) {
  TbTrieNode* node = gTrieRoot;
  if (node == nullptr) return nullptr;
  for (int level = 0; level < TRIE_LEVELS; ++level) {
    // A count past what is left, such as a fourth man, has no leaf.
    if (counts[level] > static_cast<std::uint32_t>(node->largest)) return nullptr;
    if (level == TRIE_LEVELS - 1) return &node->child.id[counts[level]];
    node = node->child.node[counts[level]];
  }
  return nullptr;
}

// A pawn of the side to move that can take on the en-passant square keeps it; else none.
std::uint32_t ValidEnPassant(std::uint32_t e, std::uint32_t sideToMove, const TbMaterialCounts& counts,
                             const TbSquareList& white, const TbSquareList& black) {
  // 0 stands for no en-passant square.
  if (e == 0) return TB_NO_EP;
  if (sideToMove == 1) {
    // count[5] is black's pawn count; at most four pawn entries are checked.
    for (std::uint32_t i = 0; i < counts.count[5] && i < 4; ++i) {
      const std::uint32_t p = black.square[TB_PAWN_ENTRY + i];
      // For example, with e = 20, a black pawn on 27 or 29 keeps the square. The e > 16 and e < 23
      // tests stop e + 7 and e + 9 from wrapping to the far edge of the next rank.
      if ((e > 16 && p == e + 7) || (e < 23 && p == e + 9)) return e;
    }
  } else {
    for (std::uint32_t i = 0; i < counts.count[0] && i < 4; ++i) {
      const std::uint32_t p = white.square[TB_PAWN_ENTRY + i];
      if ((e > 40 && p == e - 9) || (e < 47 && p == e - 7)) return e;
    }
  }
  return TB_NO_EP;
}

}  // namespace

// Any letter other than n, b, r or q counts as a pawn. Parsing stops at the next 'k' or the
// terminator, and the returned pointer lets the caller check which.
const char* CountPieceLetters(const char* text, std::uint32_t counts[5]) {
  for (int i = 0; i < 5; ++i) counts[i] = 0;
  for (; *text != '\0' && *text != 'k'; ++text) {
    switch (*text) {
      case 'n': ++counts[1]; break;
      case 'b': ++counts[2]; break;
      case 'r': ++counts[3]; break;
      case 'q': ++counts[4]; break;
      default: ++counts[0]; break;
    }
  }
  return text;
}

// At levelsBelow 0 the node is a leaf whose ids start at 0, the no-class answer. On failure the
// node frees its own partial subtree, passing level 9 - levelsBelow so that FreeTrieNode stops
// above the id arrays.
TbTrieNode* NewTrieNode(std::int32_t largest, int levelsBelow) {
  TbTrieNode* node = static_cast<TbTrieNode*>(std::calloc(1, sizeof(TbTrieNode)));
  if (node == nullptr) return nullptr;
  node->largest = largest;
  if (levelsBelow == 0) return node;
  for (std::int32_t c = 0; c <= largest; ++c) {
    node->child.node[c] = NewTrieNode(largest - c, levelsBelow - 1);
    if (node->child.node[c] == nullptr) {
      FreeTrieNode(node, TRIE_LEVELS - 1 - levelsBelow);
      return nullptr;
    }
  }
  return node;
}

bool BuildMaterialTrie() {
  // A second call keeps the existing trie.
  if (gTrieRoot != nullptr) return true;
  TbTrieNode* root = static_cast<TbTrieNode*>(std::calloc(1, sizeof(TbTrieNode)));
  if (root == nullptr) return false;
  root->largest = TRIE_ROOT_LARGEST;
  bool complete = true;
  for (std::int32_t c = 0; c <= TRIE_ROOT_LARGEST && complete; ++c) {
    TbTrieNode* level1 = static_cast<TbTrieNode*>(std::calloc(1, sizeof(TbTrieNode)));
    root->child.node[c] = level1;
    if (level1 == nullptr) {
      complete = false;
      break;
    }
    level1->largest = TRIE_ROOT_LARGEST - c;
    for (std::int32_t j = 0; j <= level1->largest && complete; ++j) {
      // These subtrees cover levels 2 to 9.
      level1->child.node[j] = NewTrieNode(level1->largest - j, TRIE_LEVELS - 3);
      complete = level1->child.node[j] != nullptr;
    }
  }
  // Children never allocated are still null from calloc, so freeing the partial tree skips them.
  if (!complete) {
    FreeTrieNode(root, 0);
    return false;
  }
  gTrieRoot = root;
  return true;
}

void FreeMaterialTrie() {
  FreeTrieNode(gTrieRoot, 0);
  gTrieRoot = nullptr;
}

bool MaterialTrieBuilt() { return gTrieRoot != nullptr; }

bool AddClassToTrie(const TbDescriptor& descriptor) {
  std::uint32_t first[5], second[5];
  const char* name = descriptor.name;
  if (name[0] != 'k') return false;
  const char* rest = CountPieceLetters(name + 1, first);
  if (*rest != 'k') return false;
  CountPieceLetters(rest + 1, second);
  std::uint32_t counts[TRIE_LEVELS];
  for (int i = 0; i < 5; ++i) counts[i] = first[i], counts[5 + i] = second[i];
  std::int32_t* leaf = TrieLeaf(counts);
  if (leaf == nullptr) return false;
  *leaf = static_cast<std::int32_t>(descriptor.classId);
  // A symmetric class needs only one leaf.
  if (descriptor.flags & TB_SYMMETRIC) return true;
  // The colours reversed; kpkp lands on its own leaf again and keeps the reversed id.
  for (int i = 0; i < 5; ++i) counts[i] = second[i], counts[5 + i] = first[i];
  leaf = TrieLeaf(counts);
  if (leaf == nullptr) return false;
  *leaf = -static_cast<std::int32_t>(descriptor.classId);
  return true;
}

std::int32_t LookupMaterialClass(const TbMaterialCounts& counts) {
  const std::int32_t* leaf = TrieLeaf(counts.count);
  return leaf != nullptr ? *leaf : 0;
}

std::int32_t ReadTableValue(std::uint32_t id, std::uint32_t side, std::uint64_t index) {
  const TbDescriptor& d = TbDescriptorTable[id];
  // A symmetric class reads side 0 for both sides to move.
  const std::uint32_t s = (d.flags & TB_SYMMETRIC) ? 0 : side;
  if (gTbCache.entryCount == 0 || d.buckets[s] == nullptr) return TB_NO_VALUE;
  if (id == KPPKP && s == 1)
    for (std::uint64_t mated : KPPKP_MATED_IN_128)
      if (index == mated) return MATED_IN_128;
  // Beyond the stored positions nothing was stored: no value, and the table stays.
  if (index >= d.positions[s]) return TB_NO_VALUE;
  // The index splits into a block number (high bits) and an offset within the block (low bits).
  const std::int32_t b = ReadCachedValue(id, s, static_cast<std::uint32_t>(index >> TB_BLOCK_SHIFT),
                                         static_cast<std::uint32_t>(index & (TB_BLOCK_BYTES - 1)));
  if (b == TB_NO_VALUE || b == TB_BYTE_NONE) return TB_NO_VALUE;
  if (b == 0) return 0;
  // Worked values: b = 1 gives 32641, which the probe turns into 126. b = -1 gives -32641, then
  // -126. b = -127 gives -32640, then -127. b = -128 gives 32640, then 127. MATED_IN_128 becomes
  // -128.
  if (b > 0) return 32640 + b;
  if (b == -127) return -32640;
  if (b == -128) return 32640;
  return b - 32640;
}

std::int32_t ProbeBuiltinTablebase(const TbMaterialCounts* counts, const TbSquareList* white,
                                   const TbSquareList* black, std::uint32_t sideToMove, std::uint32_t epSquare,
                                   std::int32_t* result) {
  std::int32_t id = LookupMaterialClass(*counts);
  if (id == 0) return 0;
  const TbSquareList* first = white;
  const TbSquareList* second = black;
  std::uint32_t colourSwap = 0, tableSide = sideToMove == 0 ? 0 : 1;
  // A negative id means the class is stored with the colours reversed. Black's list becomes the
  // first, and the table side flips so that black to move reads side 0.
  if (id < 0) {
    id = -id;
    first = black;
    second = white;
    colourSwap = 1;
    tableSide = sideToMove == 1 ? 0 : 1;
  }
  const TbDescriptor& d = TbDescriptorTable[id];
  const std::uint32_t fileSide = (d.flags & TB_SYMMETRIC) ? 0 : tableSide;
  if (d.fileName[fileSide][0] == nullptr || TableDropped(d, fileSide)) return 0;
  // En passant is checked on the real colours, before any swap.
  const std::uint32_t e = ValidEnPassant(epSquare, sideToMove, *counts, *white, *black);
  const std::uint64_t index = d.index[tableSide](first, second, e, colourSwap);
  const std::int32_t v = ReadTableValue(static_cast<std::uint32_t>(id), tableSide, index);
  std::int32_t r;
  if (v == TB_NO_VALUE)
    r = TB_PROBE_NO_VALUE;
  else if (v == 0)
    r = 0;
  else if (v > 0)
    r = 32767 - v;
  else
    r = -32767 - v;
  *result = r;
  // *result is written even when there is no value; the return is 1 only when a value was found.
  return r != TB_PROBE_NO_VALUE;
}

}  // namespace nativetablebases
