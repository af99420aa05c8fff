/*
 * Bridges the reference generator's class positions to the engine's index members. A class name
 * and position become two square lists laid out by the engine's entry slots, and EngineIndex feeds
 * them to the descriptor table's member for the side to move. Transform maps every square under
 * the board's flips and diagonal reflection, and SymmetryKey takes the least packed encoding over
 * the symmetries a class allows.
 */
#include "index_support.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "nativetablebases/tb_descriptors.h"

namespace nativetablebases::test {

namespace {

int EntryOf(char letter) {
  switch (letter) {
    case 'p': return TB_PAWN_ENTRY;
    case 'n': return TB_KNIGHT_ENTRY;
    case 'b': return TB_BISHOP_ENTRY;
    case 'r': return TB_ROOK_ENTRY;
    // Any letter other than p, n, b or r, queen included, falls to the queen entries.
    default: return TB_QUEEN_ENTRY;
  }
}

// Bit 0 mirrors files, bit 1 mirrors ranks, and bit 2 then exchanges file and rank; b1 (1) under
// symmetry 4 becomes a2 (8).
int MapSquare(int s, int symmetry) {
  int f = s & 7, r = s >> 3;
  if (symmetry & 1) f = 7 - f;
  if (symmetry & 2) r = 7 - r;
  if (symmetry & 4) std::swap(f, r);
  return r * 8 + f;
}

}  // namespace

// Each ROW of the included table gathers its two per-side digits, positions and ranges into the
// pair fields.
const PublishedMember PUBLISHED_MEMBERS[145] = {
#define ROW(id, name, d0, c0, r0, d1, c1, r1) {id, name, {d0, d1}, {c0, c1}, {r0, r1}}
#include "published_members.inc"
};

int ClassId(const std::string& name) {
  // Ids start at 1, so slot 0 of TB_CLASS_NAMES is never searched; an unknown name throws.
  for (int id = 1; id < TB_CLASS_COUNT; ++id)
    if (name == TB_CLASS_NAMES[id]) return id;
  throw std::invalid_argument("no class " + name);
}

void ToSquareLists(const std::string& className, const nalimov::ClassPosition& pos, TbSquareList& first,
                   TbSquareList& second) {
  const nalimov::ClassMen men = nalimov::SplitClassName(className);
  TbSquareList* lists[2] = {&first, &second};
  for (int owner = 0; owner < 2; ++owner) {
    TbSquareList& list = *lists[owner];
    for (auto& s : list.square) s = 0xdead;  // entries the class does not use must not be read
    list.square[TB_KING_ENTRY] = static_cast<std::uint32_t>(pos.king[owner]);
    int used[24] = {};
    for (std::size_t i = 0; i < men.side[owner].size(); ++i) {
      const int base = EntryOf(men.side[owner][i]);
      // Equal men of one owner fill consecutive slots from their entry's base, in the order the
      // class name lists them.
      list.square[base + used[base]++] = static_cast<std::uint32_t>(pos.men[owner][i]);
    }
  }
}

std::uint64_t EngineIndex(int id, int side, const nalimov::ClassPosition& pos) {
  TbSquareList first, second;
  ToSquareLists(TB_CLASS_NAMES[id], pos, first, second);
  const std::uint32_t ep = pos.ep < 0 ? TB_NO_EP : static_cast<std::uint32_t>(pos.ep);
  return TbDescriptorTable[id].index[side](&first, &second, ep, pos.swap ? 1 : 0);
}

nalimov::ClassPosition Transform(const nalimov::ClassPosition& pos, int symmetry) {
  nalimov::ClassPosition t = pos;
  for (int& k : t.king) k = MapSquare(k, symmetry);
  for (auto& side : t.men)
    for (int& s : side) s = MapSquare(s, symmetry);
  if (t.ep >= 0) t.ep = MapSquare(t.ep, symmetry);
  return t;
}

nalimov::ClassPosition MirrorFiles(const nalimov::ClassPosition& pos) { return Transform(pos, 1); }

nalimov::ClassPosition SwapColours(const nalimov::ClassPosition& pos) {
  // Colour exchange flips ranks only and toggles the swap flag, which EngineIndex passes on to the
  // member.
  nalimov::ClassPosition t = Transform(pos, 2);
  t.swap = !pos.swap;
  return t;
}

bool KingsOnOneDiagonal(const nalimov::ClassPosition& pos) {
  auto main = [](int s) { return (s & 7) == (s >> 3); };
  auto anti = [](int s) { return (s & 7) + (s >> 3) == 7; };
  return (main(pos.king[0]) && main(pos.king[1])) || (anti(pos.king[0]) && anti(pos.king[1]));
}

std::uint64_t SymmetryKey(const std::string& className, const nalimov::ClassPosition& pos) {
  const nalimov::ClassMen men = nalimov::SplitClassName(className);
  const bool pawns = (men.side[0] + men.side[1]).find('p') != std::string::npos;
  std::uint64_t best = ~0ull;
  for (int symmetry = 0; symmetry < 8; ++symmetry) {
    // Pawn classes try only the identity and the file mirror.
    if (pawns && symmetry > 1) break;
    nalimov::ClassPosition t = Transform(pos, symmetry);
    // Kings take 6 bits each, then each man's square 6 bits, then 7 bits of en-passant square with
    // 127 for none. Sorting by letter and then square makes swapped equal men pack alike, and the
    // least key is kept.
    std::uint64_t key = static_cast<std::uint64_t>(t.king[0]) << 6 | static_cast<std::uint64_t>(t.king[1]);
    for (int owner = 0; owner < 2; ++owner) {
      // Equal men in square order.
      std::vector<std::pair<char, int>> m;
      for (std::size_t i = 0; i < men.side[owner].size(); ++i) m.push_back({men.side[owner][i], t.men[owner][i]});
      std::sort(m.begin(), m.end());
      for (const auto& [letter, s] : m) key = key << 6 | static_cast<std::uint64_t>(s);
    }
    key = key << 7 | static_cast<std::uint64_t>(t.ep < 0 ? 127 : t.ep);
    best = std::min(best, key);
  }
  return best;
}

}  // namespace nativetablebases::test
