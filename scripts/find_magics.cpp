// Finds fixed-shift magic multipliers for the file-major square numbering
// (a1 0, a2 1, ..., h8 63): one 9-bit index for bishops (shift 55) and one
// 12-bit index for rooks (shift 52), each square with its own sub-table.
// Five squares keep the multipliers the engine was designed with.
//
//   g++ -O2 -std=c++20 scripts/find_magics.cpp -o /tmp/find_magics
//   /tmp/find_magics > src/chess/magics.inc
#include <cstdint>
#include <cstdio>
#include <vector>

using U64 = std::uint64_t;

static U64 ray_attacks(int sq, U64 occ, const int (*dirs)[2]) {
  U64 att = 0;
  int f0 = sq >> 3, r0 = sq & 7;
  for (int d = 0; d < 4; ++d) {
    int f = f0 + dirs[d][0], r = r0 + dirs[d][1];
    while (f >= 0 && f < 8 && r >= 0 && r < 8) {
      int s = f * 8 + r;
      att |= U64{1} << s;
      if (occ & (U64{1} << s)) break;
      f += dirs[d][0];
      r += dirs[d][1];
    }
  }
  return att;
}

static const int BISHOP_DIRS[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
static const int ROOK_DIRS[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

static U64 relevant_mask(int sq, bool rook) {
  U64 full = ray_attacks(sq, 0, rook ? ROOK_DIRS : BISHOP_DIRS);
  if (!rook) return full & 0x007e7e7e7e7e7e00ULL;
  int f = sq >> 3, r = sq & 7;
  if (f != 0) full &= ~0xffULL;
  if (f != 7) full &= ~0xff00000000000000ULL;
  if (r != 0) full &= ~0x0101010101010101ULL;
  if (r != 7) full &= ~0x8080808080808080ULL;
  return full;
}

static U64 rng_state = 0x9e3779b97f4a7c15ULL;
static U64 rnd() {  // xorshift64*
  rng_state ^= rng_state >> 12;
  rng_state ^= rng_state << 25;
  rng_state ^= rng_state >> 27;
  return rng_state * 2685821657736338717ULL;
}

static bool works(int sq, bool rook, U64 magic) {
  int shift = rook ? 52 : 55;
  U64 mask = relevant_mask(sq, rook);
  std::vector<U64> table(std::size_t{1} << (64 - shift), 0);
  std::vector<bool> used(table.size(), false);
  U64 sub = 0;
  do {
    U64 att = ray_attacks(sq, sub, rook ? ROOK_DIRS : BISHOP_DIRS);
    U64 idx = (sub * magic) >> shift;
    if (used[idx] && table[idx] != att) return false;
    used[idx] = true;
    table[idx] = att;
    sub = (sub - mask) & mask;
  } while (sub);
  return true;
}

int main() {
  struct Given { int sq; U64 bishop, rook; };
  const Given given[] = {
      {0, 0x007bfeffbfeffbffULL, 0x00a801f7fbfeffffULL},   // a1
      {1, 0x003effbfeffbfe08ULL, 0x00180012000bffffULL},   // a2
      {27, 0x0000404004010200ULL, 0x0000020020040020ULL},  // d4
      {36, 0x0000404040040100ULL, 0x0000200100200200ULL},  // e5
      {63, 0x007ffdff7fdff7fdULL, 0x0001ffff99ffab2fULL},  // h8
  };
  for (int piece = 0; piece < 2; ++piece) {
    bool rook = piece == 1;
    std::printf("inline constexpr Bitboard %s_MAGICS[64] = {\n", rook ? "ROOK" : "BISHOP");
    for (int sq = 0; sq < 64; ++sq) {
      U64 magic = 0;
      for (const Given& g : given)
        if (g.sq == sq) magic = rook ? g.rook : g.bishop;
      if (magic && !works(sq, rook, magic)) {
        std::fprintf(stderr, "given magic for square %d does not work\n", sq);
        return 1;
      }
      while (!magic) {
        U64 candidate = rnd() & rnd() & rnd();
        if (works(sq, rook, candidate)) magic = candidate;
      }
      std::printf("    0x%016llxULL,%s", static_cast<unsigned long long>(magic), sq % 4 == 3 ? "\n" : "");
    }
    std::printf("};\n");
  }
  return 0;
}
