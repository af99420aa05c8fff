#include "nativetablebases/tb_index.h"

#include <array>
#include <cstring>

namespace nativetablebases {

namespace {

constexpr int FileOf(int s) { return s & 7; }
constexpr int RankOf(int s) { return s >> 3; }

// XOR with it brings a square of files e-h to files a-d.
constexpr std::array<std::uint32_t, 64> PAWN_REFLECTION = [] {
  std::array<std::uint32_t, 64> t{};
  for (int s = 0; s < 64; ++s) t[s] = FileOf(s) < 4 ? 0 : 7;
  return t;
}();
// Ranks mirrored when black owns the first-named men, so that their pawns advance upwards.
constexpr std::uint32_t COLOUR_FLIP[2] = {0, 56};
// XOR with it brings a square into the quadrant a1-d4.
constexpr std::array<std::uint32_t, 64> PAWNLESS_REFLECTION = [] {
  std::array<std::uint32_t, 64> t{};
  for (int s = 0; s < 64; ++s) t[s] = (FileOf(s) < 4 ? 0 : 7) + (RankOf(s) < 4 ? 0 : 56);
  return t;
}();
constexpr std::array<std::uint32_t, 64> TRANSPOSE = [] {
  std::array<std::uint32_t, 64> t{};
  for (int s = 0; s < 64; ++s) t[s] = static_cast<std::uint32_t>(FileOf(s) * 8 + RankOf(s));
  return t;
}();
// a1, b1, c1, d1, b2, c2, d2, c3, d3, d4: the pawnless king of the side to move is brought here.
constexpr std::array<std::uint8_t, 64> TRIANGLE = [] {
  std::array<std::uint8_t, 64> t{};
  for (int s = 0; s < 64; ++s) t[s] = FileOf(s) < 4 && RankOf(s) < 4 && FileOf(s) >= RankOf(s);
  return t;
}();
constexpr std::array<std::uint8_t, 64> OFF_DIAGONAL = [] {
  std::array<std::uint8_t, 64> t{};
  for (int s = 0; s < 64; ++s) t[s] = FileOf(s) != RankOf(s);
  return t;
}();
constexpr std::array<std::uint8_t, 64> ON_OR_BELOW = [] {
  std::array<std::uint8_t, 64> t{};
  for (int s = 0; s < 64; ++s) t[s] = FileOf(s) >= RankOf(s);
  return t;
}();

constexpr bool KingsApart(int a, int b) {
  const int df = FileOf(a) - FileOf(b), dr = RankOf(a) - RankOf(b);
  return df * df > 1 || dr * dr > 1;
}

using KingPairTable = std::array<std::array<std::int16_t, 64>, 64>;

// Pawn classes: the first king on files a-d, the second anywhere apart from it.
constexpr KingPairTable MakeKingPairPawn() {
  KingPairTable t{};
  std::int16_t n = 0;
  for (int k1 = 0; k1 < 64; ++k1)
    for (int k2 = 0; k2 < 64; ++k2) {
      const bool numbered = FileOf(k1) < 4 && KingsApart(k1, k2);
      t[k1][k2] = numbered ? n++ : TB_NO_KING_PAIR;
    }
  return t;
}
// Pawnless classes: the first king in the triangle; on the diagonal, the second on or below it.
constexpr KingPairTable MakeKingPairPawnless() {
  KingPairTable t{};
  std::int16_t n = 0;
  for (int k1 = 0; k1 < 64; ++k1)
    for (int k2 = 0; k2 < 64; ++k2) {
      const bool numbered = TRIANGLE[k1] && KingsApart(k1, k2) && (OFF_DIAGONAL[k1] || ON_OR_BELOW[k2]);
      t[k1][k2] = numbered ? n++ : TB_NO_KING_PAIR;
    }
  return t;
}
constexpr KingPairTable KingPairPawn = MakeKingPairPawn();
constexpr KingPairTable KingPairPawnless = MakeKingPairPawnless();

bool gBuilt = false;

// Would a man of `kind` on `sq` attack a king on `king` at contact?
bool AttacksAtContact(int kind, int sq, int king) {
  const int df = FileOf(king) - FileOf(sq), dr = RankOf(king) - RankOf(sq);
  const int adf = df < 0 ? -df : df, adr = dr < 0 ? -dr : dr;
  switch (kind) {
    case TB_PAWN_TO_MOVE: return dr == 1 && adf == 1;
    case TB_KNIGHT: return (adf == 1 && adr == 2) || (adf == 2 && adr == 1);
    case TB_BISHOP: return adf == 1 && adr == 1;
    case TB_ROOK: return adf + adr == 1;
    case TB_QUEEN: return adf <= 1 && adr <= 1 && adf + adr > 0;
    default: return false;
  }
}

// Men of one side to move on their allowed squares, with the king of the side to move on k1.
std::uint64_t BlockSize(const TbOffsetShape& shape, int k1, int k2) {
  const TbIndexTables& T = gTbIndexTables;
  std::uint64_t size = 1;
  for (int i = 0; i < shape.menCount;) {
    int same = 1;
    while (i + same < shape.menCount && shape.kind[i + same] == shape.kind[i]) ++same;
    const int kind = shape.kind[i];
    const std::uint64_t n = T.count[kind][k2] - (T.rank[kind][k2][k1] != TB_NOT_ALLOWED ? 1 : 0);
    size *= detail::Choose(n, same);
    i += same;
  }
  return size;
}

void BuildOffsets(int table) {
  TbIndexTables& T = gTbIndexTables;
  const TbOffsetShape& shape = TB_OFFSET_SHAPES.shape[table];
  const KingPairTable& pairs = shape.pawnClass ? KingPairPawn : KingPairPawnless;
  std::uint32_t* offsets = T.offset + TB_OFFSET_SHAPES.start[table];
  std::uint64_t sum = 0;
  for (int k1 = 0; k1 < 64; ++k1)
    for (int k2 = 0; k2 < 64; ++k2) {
      const int kk = pairs[k1][k2];
      if (kk == TB_NO_KING_PAIR) continue;
      offsets[kk] = static_cast<std::uint32_t>(sum);
      sum += BlockSize(shape, k1, k2);
    }
  T.total[table] = static_cast<std::uint32_t>(sum);
}

// ---- The general member ----

inline std::uint32_t Rank(int kind, std::uint32_t k1, std::uint32_t k2, std::uint32_t sq) {
  const TbIndexTables& T = gTbIndexTables;
  return T.rank[kind][k2][sq] - (T.rank[kind][k2][k1] != TB_NOT_ALLOWED && k1 < sq ? 1u : 0u);
}

inline std::uint32_t SizeOf(int kind, std::uint32_t k1, std::uint32_t k2) {
  const TbIndexTables& T = gTbIndexTables;
  return T.count[kind][k2] - (T.rank[kind][k2][k1] != TB_NOT_ALLOWED ? 1u : 0u);
}

inline std::uint64_t C2(std::uint64_t n) { return n * (n - 1) / 2; }
inline std::uint64_t C3(std::uint64_t n) { return n * (n - 1) * (n - 2) / 6; }

inline void Sort2(std::uint32_t& a, std::uint32_t& b) {
  if (a > b) {
    const std::uint32_t t = a;
    a = b;
    b = t;
  }
}

// Equal men as one number of the combinatorial number system.
inline std::uint64_t Combine(std::uint32_t* v, int count) {
  if (count == 1) return v[0];
  if (count == 2) {
    Sort2(v[0], v[1]);
    return C2(v[1]) + v[0];
  }
  Sort2(v[0], v[1]);
  Sort2(v[1], v[2]);
  Sort2(v[0], v[1]);
  return C3(v[2]) + C2(v[1]) + v[0];
}

inline std::uint32_t Below(std::uint32_t sq, std::uint32_t a) { return a < sq ? 1u : 0u; }

// En-passant code of the capturing pawn c: 0-6 towards the a-file, 7-13 towards the h-file.
inline std::uint32_t CaptureCode(std::uint32_t c, std::uint32_t e, int side) {
  const bool towardsA = side == 0 ? e == c + 7 : e + 9 == c;
  return towardsA ? FileOf(static_cast<int>(c)) - 1 : FileOf(static_cast<int>(c)) + 7;
}

// Indices of the en-passant block: 14 capture codes per king pair (per entry of the piece's
// one-man table on side 0 of kXpkp), times the squares of the man counted beside them.
template <int Id, int Side>
std::uint64_t EnPassantBlockSize() {
  constexpr const TbMemberLayout& L = TB_MEMBER_LAYOUTS.member[Id][Side];
  if constexpr (L.ep == TB_EP_KPKP)
    return std::uint64_t{TB_PAWN_KING_PAIRS} * 14;
  else if constexpr (L.ep == TB_EP_KPPKP)
    return std::uint64_t{TB_PAWN_KING_PAIRS} * 44 * 14;
  else if constexpr (Side == 0)
    return std::uint64_t{gTbIndexTables.total[L.epTable]} * 14;
  else
    return std::uint64_t{TB_PAWN_KING_PAIRS} * 58 * 14;
}

template <int Id, int Side>
std::uint64_t EnPassantIndex(const std::uint32_t* sq, std::uint32_t e, std::uint64_t blockStart) {
  constexpr const TbMemberLayout& L = TB_MEMBER_LAYOUTS.member[Id][Side];
  const std::uint32_t k1 = sq[L.k1], k2 = sq[L.k2];
  const std::uint64_t kk = static_cast<std::uint64_t>(KingPairPawn[k1][k2]);
  if (kk == TB_NO_KING_PAIR) return TB_NO_INDEX;
  if constexpr (L.ep == TB_EP_KPKP) {
    return blockStart + kk * 14 + CaptureCode(sq[L.moverPawn[0]], e, Side);
  } else if constexpr (L.ep == TB_EP_KPPKP && Side == 0) {
    // Of two pawns beside the passed pawn the lower one is taken as the capturer.
    std::uint32_t lo = sq[L.moverPawn[0]], hi = sq[L.moverPawn[1]];
    Sort2(lo, hi);
    const bool loCaptures = (e == lo + 7 && FileOf(static_cast<int>(lo)) != 0) ||
                            (e == lo + 9 && FileOf(static_cast<int>(lo)) != 7);
    const std::uint32_t c = loCaptures ? lo : hi, o = loCaptures ? hi : lo;
    const std::uint32_t q = sq[L.otherPawn[0]];
    const std::uint32_t digit = o - 8 - Below(o, e + 8) - Below(o, e) - Below(o, q) - Below(o, c);
    return blockStart + (kk * 44 + digit) * 14 + CaptureCode(c, e, Side);
  } else if constexpr (L.ep == TB_EP_KPPKP) {
    const std::uint32_t m = sq[L.moverPawn[0]];
    const std::uint32_t a = sq[L.otherPawn[0]], b = sq[L.otherPawn[1]];
    const std::uint32_t o = a == e + 8 ? b : a;  // the pawn that did not just move
    const std::uint32_t digit = o - 8 - Below(o, e - 8) - Below(o, e) - Below(o, m) - Below(o, e + 8);
    return blockStart + (kk * 44 + digit) * 14 + CaptureCode(m, e, Side);
  } else if constexpr (Side == 0) {
    const std::uint32_t x = sq[L.piece];
    const int kind = L.man[L.piece].type;
    const std::uint64_t entry = gTbIndexTables.offset[TB_OFFSET_SHAPES.start[L.epTable] + kk] + Rank(kind, k1, k2, x);
    return blockStart + entry * 14 + CaptureCode(sq[L.moverPawn[0]], e, Side);
  } else {
    const std::uint32_t x = sq[L.piece], m = sq[L.moverPawn[0]], p = sq[L.otherPawn[0]];
    const std::uint32_t digit =
        x - Below(x, e - 8) - Below(x, m) - Below(x, k1) - Below(x, p) - Below(x, k2) - Below(x, e);
    return blockStart + (kk * 58 + digit) * 14 + CaptureCode(m, e, Side);
  }
}

template <int Id, int Side>
std::uint64_t IndexMember(const TbSquareList* first, const TbSquareList* second, std::uint32_t epSquare,
                          std::uint32_t colourSwap) {
  constexpr const TbMemberLayout& L = TB_MEMBER_LAYOUTS.member[Id][Side];
  const TbIndexTables& T = gTbIndexTables;
  std::uint32_t sq[5];
  for (int i = 0; i < L.menCount; ++i) sq[i] = (L.man[i].list ? second : first)->square[L.man[i].entry];

  // Symmetry: the king of the side to move decides the reflection.
  std::uint32_t x;
  if constexpr (L.pawnClass)
    x = PAWN_REFLECTION[sq[L.k1]] ^ COLOUR_FLIP[colourSwap];
  else
    x = PAWNLESS_REFLECTION[sq[L.k1]];
  for (int i = 0; i < L.menCount; ++i) sq[i] ^= x;
  if constexpr (!L.pawnClass) {
    if (!(TRIANGLE[sq[L.k1]] && (OFF_DIAGONAL[sq[L.k1]] || ON_OR_BELOW[sq[L.k2]])))
      for (int i = 0; i < L.menCount; ++i) sq[i] = TRANSPOSE[sq[i]];
  }

  std::uint64_t offsetTotal;
  if constexpr (L.offsetTable == TB_NO_OFFSET_TABLE)
    offsetTotal = L.pawnClass ? TB_PAWN_KING_PAIRS : TB_PAWNLESS_KING_PAIRS;
  else
    offsetTotal = T.total[L.offsetTable];
  // Whatever the board, the answer stays below these ends: men on impossible squares give
  // indices past them, which no table holds.
  const std::uint64_t normalEnd = offsetTotal * L.radixProduct;
  if constexpr (L.ep != TB_EP_NONE) {
    if (epSquare != TB_NO_EP) {
      const std::uint64_t index = EnPassantIndex<Id, Side>(sq, epSquare ^ x, normalEnd);
      return index < normalEnd + EnPassantBlockSize<Id, Side>() ? index : TB_NO_INDEX;
    }
  }

  // King pair and the side to move's men, with the ranks mirrored when its pawns advance downwards.
  constexpr std::uint32_t flip = L.flipLookup ? 56 : 0;
  const std::uint32_t k1 = sq[L.k1] ^ flip, k2 = sq[L.k2] ^ flip;
  const std::uint64_t kk =
      static_cast<std::uint64_t>(L.pawnClass ? KingPairPawn[k1][k2] : KingPairPawnless[k1][k2]);
  // Kings on one square or side by side have no king pair, nor a block of the offset table.
  if (kk == TB_NO_KING_PAIR) return TB_NO_INDEX;
  std::uint64_t index;
  if constexpr (L.offsetTable == TB_NO_OFFSET_TABLE) {
    index = kk;
  } else {
    std::uint64_t rank = 0;
    for (int g = 0; g < L.groupCount; ++g) {
      const TbOffsetGroup& G = L.group[g];
      std::uint32_t r[3];
      for (int i = 0; i < G.count; ++i) r[i] = Rank(G.kind, k1, k2, sq[G.slot[i]] ^ flip);
      const std::uint64_t n = SizeOf(G.kind, k1, k2);
      const std::uint64_t size = G.count == 1 ? n : G.count == 2 ? C2(n) : C3(n);
      rank = rank * size + Combine(r, G.count);
    }
    index = T.offset[TB_OFFSET_SHAPES.start[L.offsetTable] + kk] + rank;
  }

  // The other side's men, each counted against the men placed before it.
  for (int d = 0; d < L.digitCount; ++d) {
    const TbDigit& D = L.digit[d];
    std::uint32_t v[3];
    for (int i = 0; i < D.count; ++i) {
      const std::uint32_t s = sq[D.slot[i]];
      std::uint32_t value = D.pawn ? s - 8 : s;
      for (int j = 0; j < D.excludeCount; ++j) value -= Below(s, sq[D.exclude[j]]);
      v[i] = value;
    }
    index = index * D.radix + Combine(v, D.count);
  }
  return index < normalEnd ? index : TB_NO_INDEX;
}

}  // namespace

TbIndexTables gTbIndexTables;

void BuildSquareRanks(int kind) {
  TbIndexTables& T = gTbIndexTables;
  const bool pawn = kind == TB_PAWN_WAITING || kind == TB_PAWN_TO_MOVE;
  for (int king = 0; king < 64; ++king) {
    std::uint8_t n = 0;
    for (int sq = 0; sq < 64; ++sq) {
      const bool allowed = sq != king && (!pawn || (sq >= 8 && sq < 56)) && !AttacksAtContact(kind, sq, king);
      T.rank[kind][king][sq] = allowed ? n++ : TB_NOT_ALLOWED;
    }
    T.count[kind][king] = n;
  }
}

void BuildOnePieceOffsets(int table) { BuildOffsets(table); }
void BuildTwoPieceOffsets(int table) { BuildOffsets(table); }
void BuildThreePieceOffsets(int table) { BuildOffsets(table); }

void BuildIndexTables() {
  if (gBuilt) return;
  for (int kind = 0; kind < TB_MAN_KINDS; ++kind) BuildSquareRanks(kind);
  for (int t = 0; t < TB_OFFSET_TABLES; ++t) {
    switch (TB_OFFSET_SHAPES.shape[t].menCount) {
      case 1: BuildOnePieceOffsets(t); break;
      case 2: BuildTwoPieceOffsets(t); break;
      default: BuildThreePieceOffsets(t); break;
    }
  }
  gBuilt = true;
}

void FreeIndexTables() {
  std::memset(&gTbIndexTables, 0, sizeof gTbIndexTables);
  gBuilt = false;
}

bool IndexTablesBuilt() { return gBuilt; }

#define TB_DEFINE_MEMBERS(id, name)                                                                    \
  std::uint64_t TbIndex_##name##_w(const TbSquareList* first, const TbSquareList* second, std::uint32_t epSquare, \
                                   std::uint32_t colourSwap) {                                        \
    return IndexMember<id, 0>(first, second, epSquare, colourSwap);                                   \
  }                                                                                                   \
  std::uint64_t TbIndex_##name##_b(const TbSquareList* first, const TbSquareList* second, std::uint32_t epSquare, \
                                   std::uint32_t colourSwap) {                                        \
    return IndexMember<id, 1>(first, second, epSquare, colourSwap);                                   \
  }
TB_CLASS_LIST(TB_DEFINE_MEMBERS)
#undef TB_DEFINE_MEMBERS

TbIndexFunction TbIndexMember(int id, int side) {
  static constexpr TbIndexFunction MEMBERS[TB_CLASS_COUNT][2] = {
      {nullptr, nullptr},
#define TB_MEMBER_ENTRY(id, name) {&TbIndex_##name##_w, &TbIndex_##name##_b},
      TB_CLASS_LIST(TB_MEMBER_ENTRY)
#undef TB_MEMBER_ENTRY
  };
  if (id < 1 || id >= TB_CLASS_COUNT || side < 0 || side > 1) return nullptr;
  return MEMBERS[id][side];
}

}  // namespace nativetablebases
