#pragma once
// Bitboard helpers of the evaluation, written once for both colours (Us = WHITE or BLACK, the
// black form mirrors the ranks), and the sink that adds a term to the accumulators and, in a
// traced evaluation, to the trace.

#include <bit>
#include <cstdint>

#include "nativeengine/engine_tables.h"
#include "nativeengine/eval_scratch.h"
#include "nativeengine/ply_record.h"

namespace zeltomax::eval_detail {

constexpr Bitboard RANK_8 = RankMask(7);
constexpr Bitboard NOT_FILE_A = ~FILE_A;
constexpr Bitboard NOT_FILE_H = ~FileMask(7);

// A square or rank index seen from Us's side: black reads white's tables at the mirrored rank.
template <int Us>
constexpr int Relative(int square) {
  return Us == WHITE ? square : square ^ 7;
}
template <int Us>
constexpr int RelativeRank(int square) {
  return Us == WHITE ? (square & 7) : 7 - (square & 7);
}
// Every file's square on Us's relative rank.
template <int Us>
constexpr Bitboard RelativeRankMask(int rank) {
  return RankMask(Us == WHITE ? rank : 7 - rank);
}
// Every file's squares on Us's relative ranks lo..hi (empty when lo > hi).
template <int Us>
constexpr Bitboard RelativeRanks(int lo, int hi) {
  if (lo > hi) return 0;
  const Bitboard byte = Us == WHITE ? (0xffULL >> (7 - hi)) & (0xffULL << lo) : (0xffULL >> lo) & (0xffULL << (7 - hi));
  return (byte & 0xff) * RANK_1;
}
// One step toward Us's last rank; men on it leave the board.
template <int Us>
constexpr Bitboard Forward(Bitboard b) {
  return Us == WHITE ? (b & ~RANK_8) << 1 : (b & ~RANK_1) >> 1;
}
template <int Us>
constexpr int ForwardSquare(int square) {
  return Us == WHITE ? square + 1 : square - 1;
}
// The set and every square ahead of it on its files.
template <int Us>
constexpr Bitboard FillForward(Bitboard b) {
  if constexpr (Us == WHITE) {
    b |= (b << 1) & ~RANK_1;
    b |= (b << 2) & ~(RANK_1 * 0x03);
    b |= (b << 4) & ~(RANK_1 * 0x0f);
  } else {
    b |= (b >> 1) & ~RANK_8;
    b |= (b >> 2) & ~(RANK_1 * 0xc0);
    b |= (b >> 4) & ~(RANK_1 * 0xf0);
  }
  return b;
}
// The squares ahead of a square on its file.
template <int Us>
inline Bitboard AheadOnFile(int square) {
  return FileMask(square >> 3) & (Us == WHITE ? RanksAbove[square & 7] : RanksBelow[square & 7]);
}
template <int Us>
inline Bitboard BehindOnFile(int square) {
  return FileMask(square >> 3) & (Us == WHITE ? RanksBelow[square & 7] : RanksAbove[square & 7]);
}
// Squares a set of Us's pawns attacks (a pawn on its last rank attacks nothing).
template <int Us>
constexpr Bitboard PawnAttackSet(Bitboard pawns) {
  if constexpr (Us == WHITE) {
    pawns &= ~RANK_8;
    return ((pawns & NOT_FILE_H) << 9) | ((pawns & NOT_FILE_A) >> 7);
  } else {
    pawns &= ~RANK_1;
    return ((pawns & NOT_FILE_A) >> 9) | ((pawns & NOT_FILE_H) << 7);
  }
}
// Squares two of Us's pawns attack.
template <int Us>
constexpr Bitboard PawnDoubleAttackSet(Bitboard pawns) {
  if constexpr (Us == WHITE) {
    pawns &= ~RANK_8;
    return ((pawns & NOT_FILE_H) << 9) & ((pawns & NOT_FILE_A) >> 7);
  } else {
    pawns &= ~RANK_1;
    return ((pawns & NOT_FILE_A) >> 9) & ((pawns & NOT_FILE_H) << 7);
  }
}

inline Bitboard Bit(int square) { return Bitboard{1} << square; }
inline int Count(Bitboard b) { return std::popcount(b); }
// How many files hold a square of the set: each byte folds onto its low bit, then the bytes add up.
constexpr int FileCount(Bitboard b) {
  b |= b >> 4;
  b |= b >> 2;
  b |= b >> 1;
  return static_cast<int>(((b & RANK_1) * RANK_1) >> 56);
}
// Adds terms to the white-view accumulators, with Us's sign; a traced evaluation also books
// each term to its colour.
template <bool Traced>
struct TermSink {
  int opening = 0;
  int endgame = 0;
  EvalTrace* trace = nullptr;

  template <int Us>
  void Add(EvalTerm term, int op, int eg) {
    constexpr int sign = Us == WHITE ? 1 : -1;
    opening += sign * op;
    endgame += sign * eg;
    if constexpr (Traced) {
      trace->terms[Us][term].opening += sign * op;
      trace->terms[Us][term].endgame += sign * eg;
    }
  }
  // A packed (opening, endgame) value already in white's view.
  template <int Us>
  void AddWhiteView(EvalTerm term, std::uint32_t packed) {
    const int op = UnpackOpening(packed), eg = UnpackEndgame(packed);
    opening += op;
    endgame += eg;
    if constexpr (Traced) {
      trace->terms[Us][term].opening += op;
      trace->terms[Us][term].endgame += eg;
    }
  }
};

}  // namespace zeltomax::eval_detail
