#pragma once
// The problem solver's mailbox board: one byte per square in the interface's piece codes,
// a move stack shared by every ply, cheap attack tests and a "may this move check" filter.
// One search thread at a time owns all of it.

#include <cstdint>

namespace kestrin {

// Interface piece codes: type = code & 7, colour = code & 8.
constexpr int KING = 1, QUEEN = 2, KNIGHT = 3, BISHOP = 4, ROOK = 5, PAWN = 6;
constexpr int WHITE = 0, BLACK = 8;

// Square = file * 8 + rank: one rank up is +1, one file right is +8.
constexpr int FileOf(int square) { return square >> 3; }
constexpr int RankOf(int square) { return square & 7; }

// Move flags.
constexpr std::uint8_t MOVE_CASTLE_MASK = 0x0f;  // the castling right used: 1, 2, 4 or 8
constexpr std::uint8_t MOVE_EN_PASSANT = 0x10;
constexpr std::uint8_t MOVE_DOUBLE_STEP = 0x20;
constexpr std::uint8_t MOVE_PROMOTION = 0x40;
constexpr std::uint8_t MOVE_CAPTURE = 0x80;

constexpr std::int32_t MOVE_TRIED = static_cast<std::int32_t>(0x80000001u);

struct SolverMove {
  std::uint8_t from;
  std::uint8_t to;
  std::uint8_t flags;
  std::uint8_t promotion;  // interface piece type: 2 queen, 3 knight, 4 bishop, 5 rook
  std::int32_t score;      // ordering score; MOVE_TRIED once picked
};

struct SolverPlyRecord {
  std::int32_t moveIndex;  // stack entry of the move played at this ply (0: a pass)
  std::int32_t epFile;
  std::int32_t castling;
  std::int32_t captured;
};

struct KillerPair {
  SolverMove first;
  SolverMove second;
};

// Root moves with killers of their own (no legal position has more than 218 moves; boards
// with more promoted men may, and their further root moves are searched without).
constexpr int SOLVER_MAX_ROOT_MOVES = 256;
// Deepest root depth in plies; nodes reach one ply beyond it, and the threat search's pass one more.
constexpr int SOLVER_MAX_DEPTH = 64;
constexpr int SOLVER_MAX_PLY = 68;
// A side has at most 16 men (set-up refuses more): 15 queens of 27 moves and a king with castling
// stay below 416 pseudo-legal moves, so every ply that generates fits behind the ones above it.
constexpr int SOLVER_MAX_NODE_MOVES = 416;
constexpr int SOLVER_STACK_CAPACITY = 1 + (SOLVER_MAX_DEPTH + 2) * SOLVER_MAX_NODE_MOVES;

struct SolverBoard {
  std::uint8_t board[64];
  std::int32_t sideToMove;  // WHITE or BLACK
  std::int32_t rootSide;
  std::int32_t whiteKing;
  std::int32_t blackKing;
  std::int32_t castling;  // 1 white a1-side, 2 white h1-side, 4 black a8-side, 8 black h8-side
  std::int32_t epFile;    // file of a pawn that just double-stepped, -1 for none
  std::int32_t ply;
  std::int32_t pieceCount[16];
  std::int32_t whiteCount;  // every white man, the king included
  std::int32_t blackCount;
  std::int32_t top;  // first free stack entry; entry 0 is the pass and never generated into
  SolverPlyRecord plies[SOLVER_MAX_PLY];
  KillerPair killers[SOLVER_MAX_PLY];
  std::uint8_t history[64][64];
  SolverMove stack[SOLVER_STACK_CAPACITY];
};

// The one board of the library: written by the search thread that holds the search.
extern SolverBoard solverBoard;

// Set for direct mates: the defender's captures are ordered by victim and attacker.
extern std::int32_t CaptureOrderMask;

// Capture value by piece code (both colours alike).
int SolverPieceValue(int code);

// Generation into the stack at its top.
void SolverGenerateMoves();
void SolverGenerateMovesFrom(int square);
void SolverAddMove(int from, int to, int flags);
void SolverAddPromotions(int from, int to, int flags);
void SolverSlide(int from, int direction);
void SolverScoreMove(SolverMove& move);

void SolverMakeMove(int index);
void SolverUnmakeMove(int index);
// The defender lets the attacker move twice (threat search); undone by SolverUnmakePass.
void SolverMakePass();
void SolverUnmakePass();

bool SolverIsAttacked(int square, int side);
bool SolverLineAttack(int kingSquare, int side, int square);
bool SolverIsInCheck(int kingSquare, int side);
bool SolverGivesCheck(const SolverMove& move);
bool SolverIsRepetition();
void SolverKeepLegalMoves(int first);
void SolverBumpHistory(const SolverMove& move);
int SolverPickMove(int first, int end, int depth);

// Side to move in check / king of the side not to move capturable.
bool SolverSideToMoveInCheck();
bool SolverOpponentKingCapturable();

// Board set-up: clears everything and places the men; kings and counts are derived.
void SolverClearBoard();
void SolverRecount();

}  // namespace kestrin
