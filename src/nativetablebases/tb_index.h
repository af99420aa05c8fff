#pragma once
// The index of a position in a Nalimov-format table file: symmetry reduction, king-pair
// numbers, ranks of the side to move's men, mixed-radix digits of the other men and a
// block after the normal positions for en-passant positions.
//
// Every class has two members, TbIndex_<class>_w for the first-named side to move and
// TbIndex_<class>_b for the other side to move. Each member is the general index of
// IndexMember specialised at compile time for the layout of its class and side, so a call
// is straight-line table look-ups and arithmetic: no allocation, no virtual call.

#include <cstdint>

#include "nativetablebases/tb_classes.h"
#include "nativetablebases/tb_squares.h"

namespace nativetablebases {

// (first-named side's list, other side's list, en-passant square or TB_NO_EP, 1 when black
// owns the first-named men) -> index below the member's range, or TB_NO_INDEX. The en-passant
// square must have been validated.
using TbIndexFunction = std::uint64_t (*)(const TbSquareList* first, const TbSquareList* second,
                                          std::uint32_t epSquare, std::uint32_t colourSwap);

// Man kinds of the rank tables: a pawn of the side not to move is ranked without an
// attack test, every other kind must not attack the other king at contact.
enum TbManKind : std::uint8_t {
  TB_PAWN_WAITING = 0,
  TB_PAWN_TO_MOVE = 1,
  TB_KNIGHT = 2,
  TB_BISHOP = 3,
  TB_ROOK = 4,
  TB_QUEEN = 5,
};
inline constexpr int TB_MAN_KINDS = 6;

// Men types in a class layout (the king is type 0).
enum TbManType : std::uint8_t { TB_KING = 0, TB_PAWN = 1, TB_KNIGHT_TYPE = 2, TB_BISHOP_TYPE = 3, TB_ROOK_TYPE = 4, TB_QUEEN_TYPE = 5 };

inline constexpr int TB_PAWN_KING_PAIRS = 1806;
inline constexpr int TB_PAWNLESS_KING_PAIRS = 462;
// KingPair tables hold this where a pair has no number.
inline constexpr std::int16_t TB_NO_KING_PAIR = 4000;
// A member's answer for a board that lies in no table: kings on one square or side by side,
// or men so placed that the index would fall past the member's range. The probe finds no
// value there.
inline constexpr std::uint64_t TB_NO_INDEX = ~std::uint64_t{0};
// Rank tables hold this for a square a man of that kind may not take.
inline constexpr std::uint8_t TB_NOT_ALLOWED = 255;

// One offset table: the men of the side to move that share a king pair's block, kinds in
// descending order.
struct TbOffsetShape {
  bool pawnClass;
  std::uint8_t menCount;
  std::uint8_t kind[3];
};

// Pawn tables: one man of each kind 0-5; two men (0,0) and every k1 >= k2 >= 1; three men
// (0,0,0) and every k1 >= k2 >= k3 with a pawn of the side to move. Pawnless tables: kinds
// 2-5, one, two and three men. Nothing else occurs in a class of at most five men.
inline constexpr int TB_PAWN_OFFSET_TABLES = 6 + 16 + 16;
inline constexpr int TB_PAWNLESS_OFFSET_TABLES = 4 + 10 + 20;
inline constexpr int TB_OFFSET_TABLES = TB_PAWN_OFFSET_TABLES + TB_PAWNLESS_OFFSET_TABLES;
inline constexpr int TB_OFFSET_ENTRIES =
    TB_PAWN_OFFSET_TABLES * TB_PAWN_KING_PAIRS + TB_PAWNLESS_OFFSET_TABLES * TB_PAWNLESS_KING_PAIRS;
inline constexpr std::uint8_t TB_NO_OFFSET_TABLE = 255;

struct TbOffsetShapes {
  TbOffsetShape shape[TB_OFFSET_TABLES];
  std::uint32_t start[TB_OFFSET_TABLES];  // first entry of the table in TbIndexTables::offset
};

constexpr TbOffsetShapes MakeOffsetShapes() {
  TbOffsetShapes s{};
  int n = 0;
  auto add = [&](bool pawns, int count, int k1, int k2, int k3) {
    s.shape[n] = {pawns, static_cast<std::uint8_t>(count),
                 {static_cast<std::uint8_t>(k1), static_cast<std::uint8_t>(k2), static_cast<std::uint8_t>(k3)}};
    ++n;
  };
  for (int k = 0; k <= 5; ++k) add(true, 1, k, 0, 0);
  add(true, 2, 0, 0, 0);
  for (int a = 5; a >= 1; --a)
    for (int b = a; b >= 1; --b) add(true, 2, a, b, 0);
  add(true, 3, 0, 0, 0);
  for (int a = 5; a >= 1; --a)
    for (int b = a; b >= 1; --b) add(true, 3, a, b, 1);
  for (int k = 5; k >= 2; --k) add(false, 1, k, 0, 0);
  for (int a = 5; a >= 2; --a)
    for (int b = a; b >= 2; --b) add(false, 2, a, b, 0);
  for (int a = 5; a >= 2; --a)
    for (int b = a; b >= 2; --b)
      for (int c = b; c >= 2; --c) add(false, 3, a, b, c);
  std::uint32_t at = 0;
  for (int t = 0; t < TB_OFFSET_TABLES; ++t) {
    s.start[t] = at;
    at += s.shape[t].pawnClass ? TB_PAWN_KING_PAIRS : TB_PAWNLESS_KING_PAIRS;
  }
  return s;
}
inline constexpr TbOffsetShapes TB_OFFSET_SHAPES = MakeOffsetShapes();

// Run-time tables shared by all members, built once by BuildIndexTables.
struct TbIndexTables {
  std::uint8_t rank[TB_MAN_KINDS][64][64];  // [kind][other king][square]: 0, 1, ... or TB_NOT_ALLOWED
  std::uint8_t count[TB_MAN_KINDS][64];     // allowed squares per other-king square
  std::uint32_t offset[TB_OFFSET_ENTRIES];  // per table: the first index of each king pair's block
  std::uint32_t total[TB_OFFSET_TABLES];    // per table: the sum of all blocks
};

// Written by BuildIndexTables and FreeIndexTables only, while no probe runs; read by the members.
extern TbIndexTables gTbIndexTables;

// Builds the rank and offset tables once; does nothing when they exist.
void BuildIndexTables();
// Clears the tables; a member must not be called until they are built again.
void FreeIndexTables();
bool IndexTablesBuilt();

// Builders behind BuildIndexTables.
void BuildSquareRanks(int kind);
void BuildOnePieceOffsets(int table);
void BuildTwoPieceOffsets(int table);
void BuildThreePieceOffsets(int table);

// ---- Member layouts, derived from the class names at compile time ----

enum TbEpScheme : std::uint8_t {
  TB_EP_NONE,
  TB_EP_KPKP,   // one pawn each
  TB_EP_KPPKP,  // two pawns against one
  TB_EP_KXPKP,  // a piece and a pawn against a pawn
};

// Where a man's square comes from: the first (0) or second (1) list, and its entry.
struct TbManSource {
  std::uint8_t list;
  std::uint8_t entry;
  std::uint8_t type;  // TbManType
};

// A group of equal men of the side to move, ranked together.
struct TbOffsetGroup {
  std::uint8_t kind;  // TbManKind
  std::uint8_t count;
  std::uint8_t slot[3];
};

// One radix digit: one man or a group of equal men of the other side, counted against
// the men placed before it.
struct TbDigit {
  std::uint8_t count;
  bool pawn;
  std::uint8_t slot[3];
  std::uint8_t excludeCount;
  std::uint8_t exclude[4];  // slots of the men placed before it
  std::uint32_t radix;
};

struct TbMemberLayout {
  std::uint8_t menCount;  // kings included; slot 0 the first king, slot 1 the second
  TbManSource man[5];
  std::uint8_t k1, k2;  // slots of the king of the side to move and of the other king
  bool pawnClass;
  bool flipLookup;           // king pair and offset men looked up with the ranks mirrored
  std::uint8_t offsetTable;  // TB_NO_OFFSET_TABLE: the king-pair number alone
  std::uint8_t groupCount;   // offset groups, most significant first
  TbOffsetGroup group[3];
  std::uint8_t digitCount;  // radix digits, most significant first
  TbDigit digit[3];
  std::uint64_t radixProduct;
  TbEpScheme ep;
  std::uint8_t moverPawn[2], otherPawn[2];  // slots (en-passant schemes)
  std::uint8_t piece;                       // the piece's slot (TB_EP_KXPKP)
  std::uint8_t epTable;                     // its one-man table on side 0 (TB_EP_KXPKP)
};

namespace detail {

constexpr int TypeOfLetter(char c) {
  return c == 'q' ? TB_QUEEN_TYPE : c == 'r' ? TB_ROOK_TYPE : c == 'b' ? TB_BISHOP_TYPE : c == 'n' ? TB_KNIGHT_TYPE : TB_PAWN;
}
constexpr std::uint64_t Choose(std::uint64_t n, int k) {
  return k == 1 ? n : k == 2 ? n * (n - 1) / 2 : n * (n - 1) * (n - 2) / 6;
}

constexpr std::uint8_t FindOffsetTable(bool pawnClass, int count, const int* kinds) {
  for (int t = 0; t < TB_OFFSET_TABLES; ++t) {
    const TbOffsetShape& s = TB_OFFSET_SHAPES.shape[t];
    if (s.pawnClass != pawnClass || s.menCount != count) continue;
    bool same = true;
    for (int i = 0; i < count; ++i) same = same && s.kind[i] == kinds[i];
    if (same) return static_cast<std::uint8_t>(t);
  }
  return TB_NO_OFFSET_TABLE;
}

constexpr TbMemberLayout MakeMemberLayout(const char* name, int side) {
  TbMemberLayout L{};
  int counts[2][6] = {};  // [list][type]
  int list = -1;
  for (const char* p = name; *p; ++p) {
    if (*p == 'k') {
      ++list;
      continue;
    }
    ++counts[list][TypeOfLetter(*p)];
  }
  L.man[0] = {0, TB_KING_ENTRY, TB_KING};
  L.man[1] = {1, TB_KING_ENTRY, TB_KING};
  int n = 2;
  constexpr int base[6] = {0, TB_PAWN_ENTRY, TB_KNIGHT_ENTRY, TB_BISHOP_ENTRY, TB_ROOK_ENTRY, TB_QUEEN_ENTRY};
  for (int l = 0; l < 2; ++l)
    for (int t = 1; t <= 5; ++t)
      for (int j = 0; j < counts[l][t]; ++j)
        L.man[n++] = {static_cast<std::uint8_t>(l), static_cast<std::uint8_t>(base[t] + j), static_cast<std::uint8_t>(t)};
  L.menCount = static_cast<std::uint8_t>(n);
  L.pawnClass = counts[0][TB_PAWN] + counts[1][TB_PAWN] > 0;
  const int mover = side, other = 1 - side;
  L.k1 = static_cast<std::uint8_t>(mover);
  L.k2 = static_cast<std::uint8_t>(other);

  // Offset men: the mover's men, else the other side's pawns (ranked as waiting pawns).
  bool offset[5] = {};
  int kindOf[5] = {};
  int offsetCount = 0;
  for (int s = 2; s < n; ++s)
    if (L.man[s].list == mover) {
      offset[s] = true;
      kindOf[s] = L.man[s].type;  // pawn 1, knight 2, ... queen 5
      ++offsetCount;
    }
  if (offsetCount == 0)
    for (int s = 2; s < n; ++s)
      if (L.man[s].type == TB_PAWN) {
        offset[s] = true;
        kindOf[s] = TB_PAWN_WAITING;
        ++offsetCount;
      }
  bool offsetPawns = false;
  for (int s = 2; s < n; ++s) offsetPawns = offsetPawns || (offset[s] && L.man[s].type == TB_PAWN);
  L.flipLookup = side == 1 && offsetPawns;

  // Groups: a pair (or triple) of equal men first, then single men from the highest kind.
  int kinds[3] = {};
  int k = 0;
  for (int kind = 5; kind >= 0; --kind)
    for (int s = 2; s < n; ++s)
      if (offset[s] && kindOf[s] == kind) kinds[k++] = kind;
  L.offsetTable = offsetCount ? FindOffsetTable(L.pawnClass, offsetCount, kinds) : TB_NO_OFFSET_TABLE;
  for (int pass = 0; pass < 2; ++pass)
    for (int kind = 5; kind >= 0; --kind) {
      TbOffsetGroup g{static_cast<std::uint8_t>(kind), 0, {}};
      for (int s = 2; s < n; ++s)
        if (offset[s] && kindOf[s] == kind) g.slot[g.count++] = static_cast<std::uint8_t>(s);
      if (g.count == 0 || (pass == 0) != (g.count > 1)) continue;
      L.group[L.groupCount++] = g;
    }

  // Placing order for exclusions: kings, offset men, radix pawns, single pieces in name
  // order, groups of equal pieces. Significance: name order, pawns last.
  std::uint8_t placed[5] = {L.k1, L.k2};
  int placedCount = 2;
  for (int s = 2; s < n; ++s)
    if (offset[s]) placed[placedCount++] = static_cast<std::uint8_t>(s);
  TbDigit byType[6] = {};
  {
    TbDigit d{};
    d.pawn = true;
    for (int p = 0; p < placedCount; ++p)
      if (L.man[placed[p]].type == TB_PAWN) d.exclude[d.excludeCount++] = placed[p];
    for (int s = 2; s < n; ++s)
      if (!offset[s] && L.man[s].type == TB_PAWN) d.slot[d.count++] = static_cast<std::uint8_t>(s);
    if (d.count) {
      d.radix = static_cast<std::uint32_t>(Choose(48 - d.excludeCount, d.count));
      for (int i = 0; i < d.count; ++i) placed[placedCount++] = d.slot[i];
    }
    byType[TB_PAWN] = d;
  }
  for (int pass = 0; pass < 2; ++pass)
    for (int t = 5; t >= 2; --t) {
      TbDigit d{};
      for (int s = 2; s < n; ++s)
        if (!offset[s] && L.man[s].type == t) d.slot[d.count++] = static_cast<std::uint8_t>(s);
      if (d.count == 0 || (pass == 0) != (d.count == 1)) continue;
      for (int p = 0; p < placedCount; ++p) d.exclude[d.excludeCount++] = placed[p];
      d.radix = static_cast<std::uint32_t>(Choose(64 - d.excludeCount, d.count));
      for (int i = 0; i < d.count; ++i) placed[placedCount++] = d.slot[i];
      byType[t] = d;
    }
  L.radixProduct = 1;
  for (int t = 5; t >= 1; --t)
    if (byType[t].count) {
      L.digit[L.digitCount++] = byType[t];
      L.radixProduct *= byType[t].radix;
    }

  // En-passant schemes: both sides own pawns.
  if (counts[0][TB_PAWN] && counts[1][TB_PAWN]) {
    int mp = 0, op = 0;
    for (int s = 2; s < n; ++s) {
      if (L.man[s].type == TB_PAWN) {
        if (L.man[s].list == mover)
          L.moverPawn[mp++] = static_cast<std::uint8_t>(s);
        else
          L.otherPawn[op++] = static_cast<std::uint8_t>(s);
      } else {
        L.piece = static_cast<std::uint8_t>(s);
      }
    }
    if (n == 4)
      L.ep = TB_EP_KPKP;
    else if (counts[0][TB_PAWN] == 2)
      L.ep = TB_EP_KPPKP;
    else {
      L.ep = TB_EP_KXPKP;
      const int xk[1] = {L.man[L.piece].type};
      L.epTable = FindOffsetTable(true, 1, xk);
    }
  }
  return L;
}

struct TbMemberLayouts {
  TbMemberLayout member[TB_CLASS_COUNT][2];
};

constexpr TbMemberLayouts MakeMemberLayouts() {
  TbMemberLayouts all{};
  for (int id = 1; id < TB_CLASS_COUNT; ++id)
    for (int side = 0; side < 2; ++side) all.member[id][side] = MakeMemberLayout(TB_CLASS_NAMES[id], side);
  return all;
}

}  // namespace detail

inline constexpr detail::TbMemberLayouts TB_MEMBER_LAYOUTS = detail::MakeMemberLayouts();

// The 290 members.
#define TB_DECLARE_MEMBERS(id, name)                                                                   \
  std::uint64_t TbIndex_##name##_w(const TbSquareList* first, const TbSquareList* second, std::uint32_t epSquare, \
                                   std::uint32_t colourSwap);                                         \
  std::uint64_t TbIndex_##name##_b(const TbSquareList* first, const TbSquareList* second, std::uint32_t epSquare, \
                                   std::uint32_t colourSwap);
TB_CLASS_LIST(TB_DECLARE_MEMBERS)
#undef TB_DECLARE_MEMBERS

// The member of class `id` (1-145) for table side `side`.
TbIndexFunction TbIndexMember(int id, int side);

}  // namespace nativetablebases
