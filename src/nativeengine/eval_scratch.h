#pragma once
// The working state of one evaluation (EvalScratch) and the record of where a value came from
// (EvalTrace). The scratch lives in EvaluatePly's own frame, so it never touches the records of
// the PlyStack (the next record keeps its killers, hash move, no-poll byte and context) and two
// threads evaluating at once never share it. The endgame handlers read and write it.

#include <cstdint>

#include "nativeengine/attacks.h"
#include "nativeengine/ply_record.h"

namespace zeltomax {

// A handler's answer meaning "final": the exact white-view value is in EvalScratch::finalValue.
constexpr std::int32_t EVAL_FINAL = INT32_MIN;

// Per side: the sixty-fourths of that side's advantage removed, and the advantage they apply to.
struct RecordScale {
  std::uint8_t scale[2];  // 0 by default; at most SCALE_MAX after the structure index is added
  std::int32_t cap[2];    // 256 for white, -256 for black by default
};

struct EvalScratch {
  RecordScale recordScale;
  std::int32_t materialValue;  // the material part with the handlers' adjustments, white's view
  std::int32_t finalValue;     // a handler's exact white-view value (with EVAL_FINAL)
  const char* endgameRule;     // the handler's row and rule that acted, null when none did
  // Attack maps a handler may ask ComputeAttackMaps for.
  AttackMaps handlerMaps;

  // Filled by the full evaluation from here on.
  Bitboard pawnAttacks[2];
  Bitboard pawnDoubleAttacks[2];
  Bitboard pawnsAttacked;          // pawns of either colour attacked by an enemy pawn
  Bitboard attacksBeforeQueens[2];  // pawns, minor pieces and rooks
  Bitboard attacksWithoutKing[2];   // every man but the king
  Bitboard attacks[2];              // every man, the king's neighbourhood included
  Bitboard lastQueenAttacks[2];     // of the side's last queen in square order
  Bitboard passedPawns;             // both colours
  std::int16_t shelter[2];          // each king's shelter, in its own side's view
  std::int8_t colourBalance[2];     // each side's pawn colour balance, in its own side's view
  std::int8_t lastQueen[2];         // square of each side's last queen, -1 for none
  std::int32_t kingAttackWeight;    // of the side being evaluated
  std::int32_t kingAttackers;
  std::int32_t opening;             // accumulators, white's view
  std::int32_t endgame;
};

// ---- EvalTrace: one evaluation taken apart, for zeltomax_tool eval and the tests.

enum EvalTerm : int {
  // Pawn structure.
  TERM_KING_PAWN_DISTANCE,
  TERM_PAWN_SPAN_PAIR,
  TERM_PAWN_GAP,
  TERM_PAWN_NO_RIGHT_NEIGHBOUR,
  TERM_PAWN_CONNECTED,
  TERM_PAWN_LEVER,
  TERM_PAWN_DOUBLED,
  TERM_PAWN_BLOCKED_RULE,
  TERM_PAWN_OPEN_RULE,
  TERM_PAWN_PASSED,
  TERM_PAWN_CANDIDATE,
  TERM_KING_BOXED,
  // Pieces.
  TERM_KNIGHT_MOBILITY,
  TERM_KNIGHT_KING_REACH,
  TERM_KNIGHT_DEFENDED,
  TERM_KNIGHT_BLOCKS_C_PAWN,
  TERM_BISHOP_COLOUR,
  TERM_BISHOP_DEFENDED,
  TERM_BISHOP_MOBILITY,
  TERM_BISHOP_BLOCKED,
  TERM_BISHOP_TRAPPED,
  TERM_ROOK_HEMMED,
  TERM_ROOK_MOBILITY,
  TERM_ROOK_SEVENTH,
  TERM_ROOK_FILE,
  TERM_ROOK_KING_FILE,
  TERM_ENEMY_QUEEN_FILES,
  TERM_WEAK_PAWN_TARGETS,
  TERM_QUEEN_PINS,
  TERM_QUEEN_NEAR_KING,
  TERM_QUEEN_MOBILITY,
  TERM_QUEEN_RANK_FILE,
  TERM_KING_SHELTER,
  TERM_KING_ATTACK,
  TERM_KING_PINS,
  // Files and squares.
  TERM_PASSER_FREE_PATH,
  TERM_MINOR_BEHIND_PAWN,
  TERM_QUEEN_KING_ZONE,
  TERM_PAWN_FRONT_BLOCKED,
  TERM_SPACE,
  EVAL_TERMS
};

struct TermValue {
  std::int32_t opening;
  std::int32_t endgame;
};

struct EvalTrace {
  // Material part: its pieces and the whole (white's view).
  std::int32_t materialTable, knightPawns, pawnPhase, rookPawns, taperedPieceSquares, material;
  int phase;
  bool handlerCalled;
  bool handlerFinal;
  const char* handlerRule;      // the row and rule that acted, null when none did
  std::int32_t handlerInput;    // the material part the handler received (white's view)
  std::int32_t handlerValue;    // what it returned: adjusted, or its final value
  RecordScale handlerScale;     // the scale and cap the handler left
  bool lazy;                  // the lazy cut decided
  std::int32_t lazyEstimate;  // e and the margin of the lazy test
  std::int32_t lazyMargin;
  bool pawnHashHit;           // a traced evaluation computes the structure whatever the hash holds
  TermValue structure;        // the packed structure score (white's view)
  // Each colour's terms, white's view (black's terms are negative when they favour black).
  TermValue terms[2][EVAL_TERMS];
  std::int32_t kingAttackers[2], kingAttackWeight[2];
  std::int16_t shelter[2];
  std::uint8_t structureScaleIndex[2];
  RecordScale recordScale;
  TermValue accumulated;        // opening and endgame sums of every term (white's view)
  std::int32_t taperedTerms;    // their tapered value
  std::int32_t unscaled;        // material part + tapered terms, white's view
  std::int32_t scaled;          // after RecordScale, white's view
  std::int32_t value;           // the record's eval: the mover's view, tempo included
  std::uint8_t checker;
};

const char* EvalTermName(EvalTerm term);

}  // namespace zeltomax
