/*
 * Turns a position record back into FEN text, builds the colour-flipped FEN of the same position,
 * and evaluates or traces a FEN after setting it up as the root. Placement walks ranks 8 down to 1
 * over a board stored as file·8 + rank, and Castling and EnPassantSquare supply the following
 * fields. FlippedFen reuses these helpers with ranks mirrored and colours swapped. The text has
 * four fields and no move counters. EvaluateFen and TraceFen call Root first, replacing whatever
 * root a test set earlier.
 */
#include "eval_fixture.h"

#include "eval_walk.h"
#include "nativeengine/evaluation.h"

namespace zeltomax::test {

namespace {

// Indexed by PieceCode: codes 0 and 1 print as dots, and each white code is even with the matching
// black code next, which is why code ^ 1 swaps colour.
constexpr char LETTERS[PIECE_CODES + 1] = "..PpNnBbRrQqKk";

// Writes the board with codeAt(file, rank) giving the code to show at each square.
template <class CodeAt>
std::string Placement(CodeAt codeAt) {
  std::string text;
  for (int rank = 7; rank >= 0; --rank) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      const PieceCode code = codeAt(file, rank);
      if (code == EMPTY) {
        ++empty;
        continue;
      }
      // A run of empty squares is written as one digit before the next piece or at the end of the
      // rank.
      if (empty) text += static_cast<char>('0' + empty);
      empty = 0;
      text += LETTERS[code];
    }
    if (empty) text += static_cast<char>('0' + empty);
    if (rank) text += '/';
  }
  return text;
}

std::string Castling(bool whiteShort, bool whiteLong, bool blackShort, bool blackLong) {
  std::string text;
  if (whiteShort) text += 'K';
  if (whiteLong) text += 'Q';
  if (blackShort) text += 'k';
  if (blackLong) text += 'q';
  return text.empty() ? "-" : text;
}

// The en-passant square of a record whose own move was a double push next to an enemy pawn.
int EnPassantSquare(const PlyRecord& record) {
  if (!(record.flags & FLAG_EN_PASSANT)) return -1;
  // The square is the midpoint of from and to: e2 (33) to e4 (35) gives 34, which is e3.
  return (MoveFrom(record.move) + MoveTo(record.move)) / 2;
}

std::string SquareName(int square) {
  // The high three bits give the file and the low three the rank, so 34 becomes "e3".
  return {static_cast<char>('a' + (square >> 3)), static_cast<char>('1' + (square & 7))};
}

}  // namespace

std::string FenOf(const PlyRecord& record) {
  const std::uint32_t f = record.flags;
  const int ep = EnPassantSquare(record);
  return Placement([&](int file, int rank) { return record.board[file * 8 + rank]; }) +
         (record.side == WHITE ? " w " : " b ") +
         Castling(f & FLAG_WHITE_SHORT, f & FLAG_WHITE_LONG, f & FLAG_BLACK_SHORT, f & FLAG_BLACK_LONG) + ' ' +
         (ep < 0 ? "-" : SquareName(ep));
}

std::string FlippedFen(const PlyRecord& record) {
  const std::uint32_t f = record.flags;
  const int ep = EnPassantSquare(record);
  return Placement([&](int file, int rank) {
           const PieceCode code = record.board[file * 8 + (7 - rank)];
           // The rank is mirrored to 7 − rank and the colour swapped with code ^ 1; EMPTY is kept
           // as is because 0 ^ 1 would produce code 1.
           return code == EMPTY ? EMPTY : static_cast<PieceCode>(code ^ 1);
         }) +
         (record.side == WHITE ? " b " : " w ") +
         Castling(f & FLAG_BLACK_SHORT, f & FLAG_BLACK_LONG, f & FLAG_WHITE_SHORT, f & FLAG_WHITE_LONG) + ' ' +
         (ep < 0 ? "-" : SquareName(ep ^ 7));
}

std::string FlippedFen(std::string_view fen) { return FlippedFen(*Root(fen)); }

int EvaluateFen(std::string_view fen) {
  Root(fen);
  // Root sets the position, and the evaluation runs on the record that OpenWindowCopyOfRoot
  // returns.
  return EvaluatePly(zeltomax_tool::OpenWindowCopyOfRoot());
}

EvalTrace TraceFen(std::string_view fen) {
  Root(fen);
  EvalTrace trace;
  EvaluateTraced(zeltomax_tool::OpenWindowCopyOfRoot(), &trace);
  return trace;
}

}  // namespace zeltomax::test
