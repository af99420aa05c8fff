#pragma once
// What the endgame handlers' files share: the piece-count words of the rows, the colour-relative
// helpers, the four outcomes (final value, dead draw, draw, scale and cap), the mating drive,
// the king reach maps of the pawn race, and the procedures the handlers call. Everything here
// runs inside the evaluation: no allocation, nothing thrown, nothing virtual.

#include <cstdint>

#include "nativeengine/eval_scratch.h"
#include "nativeengine/ply_record.h"

namespace zeltomax::endgame {

// ---- Piece-count words: 4-bit counts of white knights, black knights, white bishops, black
// bishops, white rooks, black rooks, white queens, black queens, from the low nibble up.
constexpr std::uint32_t WN = 0x1, BN = 0x10, WB = 0x100, BB = 0x1000, WR = 0x10000, BR = 0x100000, WQ = 0x1000000,
                        BQ = 0x10000000;

// The same material with the colours exchanged.
constexpr std::uint32_t MirrorCounts(std::uint32_t counts) {
  return ((counts & 0x0f0f0f0fu) << 4) | ((counts >> 4) & 0x0f0f0f0fu);
}
// A side's pawns from the pawn-count byte (white in the low nibble).
constexpr int PawnsOf(std::uint8_t pawns, int side) { return side == WHITE ? pawns & 15 : pawns >> 4; }

constexpr int Sign(int side) { return side == WHITE ? 1 : -1; }
// A square seen from `side`: black's squares are read with the ranks mirrored.
constexpr int Relative(int side, int square) { return side == WHITE ? square : square ^ 7; }
constexpr int Distance(int a, int b) {
  const int files = (a >> 3) > (b >> 3) ? (a >> 3) - (b >> 3) : (b >> 3) - (a >> 3);
  const int ranks = (a & 7) > (b & 7) ? (a & 7) - (b & 7) : (b & 7) - (a & 7);
  return files > ranks ? files : ranks;
}
constexpr bool OnEdge(int square) {
  return (square & 7) == 0 || (square & 7) == 7 || (square >> 3) == 0 || (square >> 3) == 7;
}
inline int KingOf(const PlyRecord& record, int side) {
  return (side == WHITE ? record.whiteKing : record.blackKing) & 63;
}
inline Bitboard Men(const PlyRecord& record, PieceCode kind, int side) { return record.pieces[kind | side]; }

// ---- Outcomes. Each also names the rule in the scratch, for zeltomax_tool eval and the tests.

// The exact white-view value; the evaluation ends with it (the scale still applies).
std::int32_t Final(EvalScratch* scratch, std::int32_t whiteValue, const char* rule);
// Final 0, and the search below this node ends: a non-negative remaining depth becomes 0.
std::int32_t DeadDraw(PlyRecord* record, EvalScratch* scratch, const char* rule);
// Final 0; when the last move changed the pieces, a non-negative remaining depth is halved.
std::int32_t Draw(PlyRecord* record, EvalScratch* scratch, const char* rule);
// The adjusted value, the evaluation going on.
inline std::int32_t Adjusted(EvalScratch* scratch, std::int32_t whiteValue, const char* rule) {
  scratch->endgameRule = rule;
  return whiteValue;
}
// A side's scale (sixty-fourths of its advantage removed) and cap, the cap in that side's view.
inline void SetScale(EvalScratch* scratch, int side, int scale) {
  scratch->recordScale.scale[side] = static_cast<std::uint8_t>(scale);
}
inline void SetCap(EvalScratch* scratch, int side, int cap) { scratch->recordScale.cap[side] = Sign(side) * cap; }

// Toward the weaker king, in the stronger side's view: its king off the centre, the stronger
// king central, the kings close.
int MatingDrive(const PlyRecord& record, int strong);

// The side to move's king is attacked.
bool SideToMoveInCheck(const PlyRecord& record);
// The side to move, not in check, has no pawn move, no en-passant capture and no king flight:
// with nothing else to move, stalemate.
bool StalematedWithKingAndPawns(const PlyRecord& record);

// ---- Bitbase procedures. Each marks the record (FLAG_NO_RAZOR) and acts only with the stronger
// side to move, at a remaining depth of at most 20 half plies, with its bitbase present; then
// not won is a final 0 with the reversible counter at 100, and won keeps the value (KRPKR and
// KQPKQ add 512 and 768 for the stronger side first). NOT_ACTED when it does not act.
enum class BitbaseEnding { KRKP, KQKP, KRKN, KRPKR, KQPKQ };
constexpr std::int32_t NOT_ACTED = INT32_MIN + 1;
std::int32_t BitbaseProcedure(PlyRecord* record, std::int32_t value, int strong, BitbaseEnding ending,
                              EvalScratch* scratch);

// ---- Procedures of the rows (values white's view).
// Phase 0: every pawn ending.
std::int32_t PawnEnding(PlyRecord* record, std::int32_t value, std::uint8_t pawns, EvalScratch* scratch);
// Bishop and pawns against the king (and pawns).
std::int32_t RookPawnAndBishop(PlyRecord* record, std::int32_t value, int strong, std::uint8_t pawns,
                               EvalScratch* scratch);
// Bishop against bishop with pawns.
std::int32_t BishopsWithPawns(PlyRecord* record, std::int32_t value, std::uint8_t pawns, EvalScratch* scratch);
// Rook against rook with pawns.
std::int32_t RooksWithPawns(PlyRecord* record, std::int32_t value, std::uint8_t pawns, EvalScratch* scratch);
// Queen against queen with pawns.
std::int32_t QueensWithPawns(PlyRecord* record, std::int32_t value, std::uint8_t pawns, EvalScratch* scratch);

// ---- King reach maps of the pawn race: within[n] holds the squares a king reaches in at most
// n moves (within[0] its own square), walking around its own pawns, the squares the enemy pawns
// attack and the squares in `controlled`; an enemy pawn it reaches is taken off, and its
// attacks with it.
constexpr int REACH_MOVES = 6;
// A set and the squares one king step from it.
constexpr Bitboard KingStep(Bitboard set) {
  set |= ((set << 1) & ~(Bitboard{0x0101010101010101ULL})) | ((set >> 1) & ~(Bitboard{0x8080808080808080ULL}));
  return set | (set << 8) | (set >> 8);
}
struct KingReach {
  Bitboard within[REACH_MOVES + 1];
};
void ComputeKingReach(const PlyRecord& record, int side, Bitboard controlled, KingReach* reach);
// The squares `own` reaches before `other` (a tie goes to the side to move).
Bitboard KingTerritory(const KingReach& own, const KingReach& other, bool ownToMove);

}  // namespace zeltomax::endgame
