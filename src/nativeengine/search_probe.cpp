#include "nativeengine/search_probe.h"

#include <bit>

#include "nativeengine/hash_tables.h"
#include "nativeengine/search_state.h"
#include "nativetablebases/probe_function.h"

namespace zeltomax {

namespace {

using nativetablebases::TbMaterialCounts;
using nativetablebases::TbSquareList;

constexpr int PROBE_MIN_DEPTH = 8;
// A mate further away than this would read as an ordinary score: such answers are not taken.
constexpr std::int32_t LONGEST_TABLEBASE_MATE = 4094;
constexpr int GROUP_ENTRIES = 4;
constexpr int DEEPEST_STORED_DEPTH = RESULT_REVERSAL_DEPTH - 1;

// The tablebase interface numbers squares rank by rank.
constexpr std::uint32_t RankMajor(int square) { return static_cast<std::uint32_t>(RankOf(square) * 8 + FileOf(square)); }

// One side's men into its count slots and square list; false when a group overflows its four entries.
bool FillSide(const PlyRecord& r, int colour, std::uint32_t* counts, TbSquareList& list) {
  static constexpr PieceCode KINDS[5] = {PAWN, KNIGHT, BISHOP, ROOK, QUEEN};
  static constexpr int FIRST_ENTRY[5] = {nativetablebases::TB_PAWN_ENTRY, nativetablebases::TB_KNIGHT_ENTRY,
                                         nativetablebases::TB_BISHOP_ENTRY, nativetablebases::TB_ROOK_ENTRY,
                                         nativetablebases::TB_QUEEN_ENTRY};
  list.square[nativetablebases::TB_KING_ENTRY] = RankMajor(colour == WHITE ? r.whiteKing : r.blackKing);
  for (int k = 0; k < 5; ++k) {
    Bitboard men = r.pieces[KINDS[k] | colour];
    const int count = std::popcount(men);
    if (count > GROUP_ENTRIES) return false;
    counts[k] = static_cast<std::uint32_t>(count);
    for (int i = 0; men != 0; ++i, men &= men - 1) list.square[FIRST_ENTRY[k] + i] = RankMajor(std::countr_zero(men));
  }
  return true;
}

}  // namespace

std::int32_t SearchProbeTablebase(PlyRecord* record) {
  const PlyRecord& r = *record;
  TbMaterialCounts counts{};
  TbSquareList white{}, black{};
  if (!FillSide(r, WHITE, &counts.count[0], white) || !FillSide(r, BLACK, &counts.count[5], black))
    return NO_TABLEBASE_SCORE;
  // Only right after a double push, the square it passed over.
  std::uint32_t enPassant = 0;
  if (MoveKind(r.move) == KIND_DOUBLE_PUSH) enPassant = RankMajor((MoveFrom(r.move) + MoveTo(r.move)) / 2);
  std::int32_t result = 0;
  if (nativetablebases::ProbeFunction(&counts, &white, &black, r.side, enPassant, &result) == 0)
    return NO_TABLEBASE_SCORE;
  if (result < -LONGEST_TABLEBASE_MATE || result > LONGEST_TABLEBASE_MATE) return NO_TABLEBASE_SCORE;
  Publish(r.context->tablebaseHits, r.context->tablebaseHits + 1);
  if (result == 0) return 0;
  return result > 0 ? 32767 - result : -32767 - result;
}

bool ProbeTablebaseAtNode(PlyRecord* record, std::int32_t* score) {
  const int limit = ProbePieceLimit;
  if (limit == 0 || record->depth < PROBE_MIN_DEPTH || (record->flags & (CASTLING_RIGHTS | FLAG_PROBE_FAILED)) != 0)
    return false;
  const Bitboard kings = record->pieces[WHITE_KING] | record->pieces[BLACK_KING];
  const int pawns = std::popcount(record->pieces[WHITE_PAWN] | record->pieces[BLACK_PAWN]);
  const int men = std::popcount((record->pieces[WHITE] | record->pieces[BLACK]) & ~kings);
  // A board without one king per side has no table either.
  const bool oneKingEach = std::popcount(record->pieces[WHITE_KING]) == 1 && std::popcount(record->pieces[BLACK_KING]) == 1;
  if (pawns > limit || men > limit || !oneKingEach) {
    record->flags |= FLAG_PROBE_FAILED;
    return false;
  }
  const std::int32_t found = SearchProbeTablebase(record);
  if (found == NO_TABLEBASE_SCORE) {
    record->flags |= FLAG_PROBE_FAILED;
    return false;
  }
  // Stored two half plies deeper than the node, with no move; below the depths 126 and 127
  // that mark the reversal and draw results.
  const std::int8_t depth = record->depth;
  Publish(record->bestMove, 0);
  record->depth = static_cast<std::int8_t>(depth + 2 > DEEPEST_STORED_DEPTH ? DEEPEST_STORED_DEPTH : depth + 2);
  StoreExact(record, found);
  record->depth = depth;
  *score = found;
  return true;
}

}  // namespace zeltomax
