#pragma once
// Drawn fortresses of minor piece and pawn endings: the pattern table of bishop and rook-pawn
// fortresses in four orientations, and the recognizers that the endgame handlers ask whether
// a position with a bishop or knight and pawns is a draw. Squares and sets are the core's
// file-major ones.

#include <cstdint>

#include "nativeengine/ply_record.h"

namespace zeltomax {

// One fortress, written for the attacking side white in the a-file corner (orientation 0).
struct EndgamePattern {
  Bitboard kingRegion;           // the defending king stands on one of these
  Bitboard bishopSquares;        // an attacking bishop stands on one of these
  Bitboard defenderPawnsWithin;  // every defending pawn stands inside
  Bitboard attackerPawnsWithin;  // every attacking pawn stands inside
  Bitboard defenderPawnsNot;     // no defending pawn stands here
  Bitboard attackerPawnsNot;     // no attacking pawn stands here
  std::uint32_t orderFiles;      // low byte: files whose pawns must face each other (bit f = file f)
};

// Orientations: 0 the table (a-file corner), 1 mirrored left-right (h-file corner), 2 and 3 the
// colours exchanged (ranks reversed) of 0 and 1, for the attacking side black.
constexpr int PATTERN_ORIENTATIONS = 4;

// Builds the four orientations, each ended by an all-zero entry. Called once at the first
// table set-up, before any search; read-only afterwards.
void InitEndgamePatterns();

// The orientation's entries up to and including the all-zero end entry (for tests and tools).
const EndgamePattern* EndgamePatternsOf(int orientation);

// 1 when an entry of the orientation matches with white attacking (white bishop, black king
// defending) or, for the black matcher, with black attacking.
int MatchEndgamePattern(const PlyRecord* record, int orientation);
int MatchEndgamePatternBlack(const PlyRecord* record, int orientation);

// Recognizers: 1 when the position is a draw. `pawnCounts` is the pawn-count byte of the
// material signature (white pawns in the low nibble, black pawns in the high nibble). The
// plain names have white as the side with the bishop or knight, the twins black.
int RecognizeBishopFortress(const PlyRecord* record, std::uint8_t pawnCounts);
int RecognizeBishopFortressBlack(const PlyRecord* record, std::uint8_t pawnCounts);
int RecognizeOppositeBishops(const PlyRecord* record, std::uint8_t pawnCounts);
int RecognizeOppositeBishopsBlack(const PlyRecord* record, std::uint8_t pawnCounts);
int RecognizeKnightPawns(const PlyRecord* record, std::uint8_t pawnCounts);
int RecognizeKnightPawnsBlack(const PlyRecord* record, std::uint8_t pawnCounts);

}  // namespace zeltomax
