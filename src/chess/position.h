#pragma once
// One thread's chess board: mailbox, colour and type bitboards, side to move and the
// stack of state records, one per move made since the last set-up.

#include <cstddef>
#include <string>
#include <string_view>

#include "chess/bitboard.h"
#include "chess/types.h"
#include "chess/zobrist.h"

namespace zelto {

inline constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

struct StateRecord {
  // Copied forward by doMove and doNullMove (keep these first and together).
  Key key;
  Key pawnKey;
  Key materialKey;
  int castlingRights;
  int rule50;
  Square kingSquare[2];
  // Computed for each record.
  Bitboard checkers;
  Square epSquare;  // the pawn that may be taken en passant, SQ_NONE when none
  Move move;        // the move played from this record
  Piece captured;   // what that move took from its to-square (0 for en passant)
  Piece moved;
  Bitboard checkSquares[7];  // by piece type: where a man of the side to move would give check
  Bitboard pinned;           // either colour: sole man between its own king and an enemy slider
  Bitboard discoveredCheckers;  // either colour: sole man between the enemy king and an own slider
  std::uint8_t checkInfoValid;
  std::uint8_t afterNull;
};

// Records that precede the one setFen fills, so the search can always look two plies back.
constexpr int STATE_RECORDS_BEFORE_BASE = 6;
constexpr int STATE_RECORDS_DEFAULT = 1030;
// The most moves the record block grows for since the set-up: more plies than the 75-move
// rule lets any game last (8848 and a half moves).
constexpr std::size_t MAX_GAME_PLIES = 20000;

class Position {
 public:
  Position();
  ~Position();
  Position(const Position&) = delete;
  Position& operator=(const Position&) = delete;

  // Sets the position from FEN text. An invalid FEN leaves the position untouched,
  // returns false and describes the fault in *error when given.
  bool setFen(std::string_view text, std::string* error = nullptr);
  void rebuildBitboards();
  void initState();

  void doMove(Move m, bool givesCheck);
  void undoMove();
  void doNullMove();
  void undoNullMove();
  void updateCheckInfo();
  // The key after playing m, for fetching its table entry early; doMove's own key except
  // after en passant, an under-promotion or a double step that allows en passant.
  Key keyAfter(Move m) const;
  // The key doNullMove would give.
  Key keyAfterNullMove() const { return state->key ^ ZobristEnPassant[state->epSquare] ^ ZobristSide; }

  // Legality, checks and static exchange of single moves (check information must be current).
  bool isPseudoLegal(Move m) const;
  bool isLegal(Move m) const;
  bool givesCheck(Move m) const;
  int see(Move m, int alpha, int beta) const;
  int seeWithPromotions(Move m, int alpha, int beta) const;
  bool seeNonNegative(Move m) const;
  // The exchange value by the house rule: counting promotions for a promotion move and
  // for a target square on which a pawn could capture and promote, plain otherwise.
  int exchangeValue(Move m, int alpha, int beta) const;
  // Whether a pawn of either colour attacks s from where its capture would promote.
  bool promotionCaptureSquare(Square s) const;

  Bitboard attackersTo(int colour, Square s) const;
  Bitboard attackersToNoKing(int colour, Square s) const;
  bool inCheck() const { return state->checkers != 0; }

  // Makes room for `moves` more records above the current one and a whole search above
  // them; the block only grows between searches (a long "position ... moves" list), never
  // during one. False, with the block as it was, past MAX_GAME_PLIES moves since the
  // set-up or when the memory cannot be had.
  bool reserveStates(std::size_t moves);
  std::size_t stateCapacityLeft() const { return static_cast<std::size_t>(stateEnd - state) - 1; }

  Bitboard occupied() const { return byColour[WHITE] | byColour[BLACK]; }
  Bitboard pieces(int colour, int type) const { return byColour[colour] & byType[type]; }
  Piece pieceOn(Square s) const { return board[s]; }
  Square kingSquare(int colour) const { return state->kingSquare[colour]; }

  std::string fen = START_FEN;  // the text "position startpos" sets; setFen does not write it
  Piece board[64];
  Bitboard byColour[2];
  Bitboard byType[7];
  int sideToMove = WHITE;
  StateRecord* stateBase = nullptr;
  StateRecord* state = nullptr;
  std::uint32_t ply = 0;
  std::uint64_t nodes = 0;

 private:
  bool allocateStates(std::size_t count);
  // The rarer halves of isLegal and givesCheck: king moves and en passant; a special move's
  // own check once the direct and discovered checks are ruled out.
  bool isLegalSpecial(Move m) const;
  bool givesSpecialCheck(Move m) const;
  void movePiece(Piece p, Square from, Square to);
  void putPiece(Piece p, Square s);
  void removePiece(Piece p, Square s);

  void* stateMemory = nullptr;  // raw allocation, the block starts at its first 64-byte boundary
  StateRecord* stateBlock = nullptr;
  StateRecord* stateEnd = nullptr;
};

// Copies the records [first, last) whole to dest and returns the end of the copy.
StateRecord* copy_states(const StateRecord* first, const StateRecord* last, StateRecord* dest);

// 'P' 1 ... 'K' 6, lower case + 8; 0 for anything else.
Piece piece_from_char(char c);

// Castling rights kept when a man moves from or to the square.
extern const int CASTLING_MASK[64];

// Exchange value by piece code, the same for both colours.
inline constexpr int SEE_VALUE[16] = {0, 90, 325, 325, 510, 1010, 3000, 0, 0, 90, 325, 325, 510, 1010, 3000, 0};
// A pawn that captures onto its last rank is counted as becoming a queen.
inline constexpr int SEE_PROMOTION_GAIN = 1010 - 90;

inline Key Position::keyAfter(Move m) const {
  // Also asked of stored moves not yet checked: whatever their bits, the lookups stay inside the tables.
  const Square from = move_from(m), to = move_to(m) & 63;
  const StateRecord* st = state;
  // Plain moves take their keys from the small piece table, which stays in the nearest cache;
  // castling and promotions need the move table's folded keys.
  const Piece piece = board[from];
  Key key = st->key ^ ZobristEnPassant[st->epSquare] ^
            ((m & (MOVE_CASTLING | MOVE_PROMOTION)) ? move_key(piece, from, to)
                                                      : ZobristPiece[piece][from] ^ ZobristPiece[piece][to] ^ ZobristSide);
  if (board[to]) key ^= ZobristPiece[board[to]][to];
  if (st->castlingRights)
    key ^= ZobristCastling[st->castlingRights] ^
           ZobristCastling[st->castlingRights & CASTLING_MASK[from] & CASTLING_MASK[to]];
  return key;
}

// Most moves are settled by the check information alone; these run for every move searched.
inline bool Position::isLegal(Move m) const {
  const Square from = move_from(m), king = state->kingSquare[sideToMove];
  if (from == king || (m & MOVE_EN_PASSANT)) return isLegalSpecial(m);
  return !(state->pinned & square_bb(from)) || (LineMask[from][move_to(m)] & square_bb(king));
}

inline bool Position::givesCheck(Move m) const {
  const Square from = move_from(m), to = move_to(m);
  const StateRecord* st = state;
  if (st->checkSquares[type_of(board[from])] & square_bb(to)) return true;
  if ((st->discoveredCheckers & square_bb(from)) && !(LineMask[from][to] & square_bb(st->kingSquare[sideToMove ^ 1])))
    return true;
  return (m & MOVE_SPECIAL_MASK) && givesSpecialCheck(m);
}

}  // namespace zelto
