#include "chess/kpk_bitbase.h"

#include <vector>

#include "chess/bitboard.h"

namespace zelto {

std::uint32_t KpkBitbase[KPK_WORDS];

namespace {

struct KpkPosition {
  bool strongToMove;
  Square strongKing, weakKing, pawn;
};

KpkPosition decode(int index) {
  const int pawnIndex = index >> 13;
  return {(index & 1) != 0, ((index >> 1) & 63) ^ 7, (index >> 7) & 63, make_square(pawnIndex / 6, 6 - pawnIndex % 6)};
}

KpkValue first_pass(int index) {
  const KpkPosition p = decode(index);
  if (p.strongKing == p.pawn || p.strongKing == p.weakKing || p.weakKing == p.pawn ||
      distance(p.strongKing, p.weakKing) < 2)
    return KPK_INVALID;
  const int rank = rank_of(p.pawn);
  const Square queening = make_square(file_of(p.pawn), 7);
  if (p.strongToMove) {
    if (PawnAttacks[WHITE][p.pawn] & square_bb(p.weakKing)) return KPK_INVALID;
    // The pawn queens and the new queen cannot be taken at once.
    if (rank == 6 && p.strongKing != queening &&
        (distance(p.weakKing, queening) > 1 || (p.weakKing != queening && distance(p.strongKing, queening) == 1)))
      return KPK_WIN;
    // The weak king is outside the pawn's square.
    if (distance(p.weakKing, queening) > 8 - rank) return KPK_WIN;
    return KPK_UNDECIDED;
  }
  // The weak king takes the undefended pawn.
  if (distance(p.weakKing, p.pawn) == 1 && distance(p.strongKing, p.pawn) > 1) return KPK_DRAW;
  return KPK_UNDECIDED;
}

// King steps on a 0x88 board, where a step off the board sets a bit of 0x88.
constexpr int KING_STEPS_0X88[8] = {1, -1, 16, -16, 15, -15, 17, -17};

int push_king_steps(Square from, int (*make)(Square, const KpkPosition&), const KpkPosition& p, int* list, int count) {
  const int from0x88 = file_of(from) * 16 + rank_of(from);
  for (int step : KING_STEPS_0X88) {
    const int to0x88 = from0x88 + step;
    if (to0x88 & 0x88) continue;
    list[count++] = make(make_square(to0x88 >> 4, to0x88 & 7), p);
  }
  return count;
}

}  // namespace

int kpk_king_steps(const std::uint8_t* work, int index, int* list) {
  const KpkPosition p = decode(index);
  int count = 0;
  if (p.strongToMove) {
    const int rank = rank_of(p.pawn);
    if (rank < 6) list[count++] = kpk_index(false, p.strongKing, p.weakKing, p.pawn + 1);
    const Square front = p.pawn + 1;
    if (rank == 1 && p.strongKing != front && p.weakKing != front)
      list[count++] = kpk_index(false, p.strongKing, p.weakKing, p.pawn + 2);
    count = push_king_steps(
        p.strongKing, [](Square to, const KpkPosition& q) { return kpk_index(false, to, q.weakKing, q.pawn); }, p, list,
        count);
  } else {
    count = push_king_steps(
        p.weakKing, [](Square to, const KpkPosition& q) { return kpk_index(true, q.strongKing, to, q.pawn); }, p, list,
        count);
  }
  // Steps onto occupied squares, next to the other king or into a pawn check are invalid positions.
  int kept = 0;
  for (int i = 0; i < count; ++i)
    if (work[list[i]] != KPK_INVALID) list[kept++] = list[i];
  list[kept] = -1;
  return kept;
}

void kpk_classify(std::uint8_t* work) {
  for (int index = 0; index < KPK_INDEX_COUNT; ++index) work[index] = first_pass(index);

  int previousUndecided = 0;
  while (true) {
    int undecided = 0;
    int steps[KPK_MAX_STEPS + 1];
    for (int index = 0; index < KPK_INDEX_COUNT; ++index) {
      if (work[index] != KPK_UNDECIDED) continue;
      const int count = kpk_king_steps(work, index, steps);
      const bool strongToMove = index & 1;
      // The side to move picks its best successor: one good one is enough, all must be bad to lose.
      const KpkValue good = strongToMove ? KPK_WIN : KPK_DRAW;
      const KpkValue bad = strongToMove ? KPK_DRAW : KPK_WIN;
      int badCount = 0;
      bool hasGood = false;
      for (int i = 0; i < count; ++i) {
        hasGood |= work[steps[i]] == good;
        badCount += work[steps[i]] == bad;
      }
      if (count == 0)
        work[index] = KPK_DRAW;  // stalemate
      else if (hasGood)
        work[index] = good;
      else if (badCount == count)
        work[index] = bad;
      else
        ++undecided;
    }
    if (undecided == previousUndecided) break;
    previousUndecided = undecided;
  }
}

void kpk_generate() {
  std::vector<std::uint8_t> work(KPK_INDEX_COUNT);
  kpk_classify(work.data());
  for (std::uint32_t& word : KpkBitbase) word = 0;
  for (int index = 0; index < KPK_INDEX_COUNT; ++index)
    if (work[index] == KPK_WIN) KpkBitbase[index >> 5] |= std::uint32_t{1} << (index & 31);
}

}  // namespace zelto
