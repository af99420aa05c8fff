/*
 * Builds the position after a move in the next PlyRecord and leaves the current record untouched.
 * MakeMove copies the board block and then applies removal, capture and placement through Update,
 * which keeps the square sets, occupancies, hash keys, material signature and packed piece-square
 * sum in step. The child then gets its flags, counters and key, plus the links it shares with its
 * parent: context, list end and abort flag.
 */
#include "nativeengine/make_move.h"

#include <array>
#include <cstring>

#include "nativeengine/attacks.h"
#include "nativeengine/engine_tables.h"
#include "nativeengine/position_keys.h"

namespace zeltomax {

namespace {

// Castling rights a move keeps when it leaves or reaches a square: e1 and e8 take both of
// their side's rights, each corner its own.
constexpr std::array<std::uint32_t, 64> MakeCastlingMasks() {
  std::array<std::uint32_t, 64> masks{};
  for (auto& mask : masks) mask = ~0u;
  // Squares run file * 8 + rank, so e1 is 32, a1 is 0, h1 is 56, a8 is 7 and h8 is 63. A move from
  // or onto h1 clears only white's short right.
  masks[32] = ~(FLAG_WHITE_SHORT | FLAG_WHITE_LONG);
  masks[0] = ~FLAG_WHITE_LONG;
  masks[56] = ~FLAG_WHITE_SHORT;
  masks[39] = ~(FLAG_BLACK_SHORT | FLAG_BLACK_LONG);
  masks[7] = ~FLAG_BLACK_LONG;
  masks[63] = ~FLAG_BLACK_SHORT;
  return masks;
}
constexpr std::array<std::uint32_t, 64> CASTLING_MASKS = MakeCastlingMasks();

// The incremental state of the new record while the move is applied.
struct Update {
  PlyRecord& record;
  std::uint64_t pieceKey;
  std::uint64_t pawnKey;
  std::uint64_t signature;
  std::uint32_t pstPair;

  // XOR both adds and removes the man: in its piece set, in its colour set (index code & 1) and in
  // all four occupancy forms. The pawn key follows pawns and kings only.
  void Toggle(PieceCode code, int square) {
    const Bitboard bit = SquareBit[LINE_FILE][square];
    record.pieces[code] ^= bit;
    record.pieces[code & 1] ^= bit;
    for (int form = 0; form < 4; ++form) record.occupied[form] ^= SquareBit[form][square];
    pieceKey ^= KeyTable.piece[code][square];
    if (KindOf(code) == PAWN || KindOf(code) == KING) pawnKey ^= KeyTable.piece[code][square];
  }
  void Remove(PieceCode code, int square) {
    Toggle(code, square);
    record.board[square] = EMPTY;
    pstPair -= PieceSquarePacked[code][square];
  }
  void Place(PieceCode code, int square) {
    Toggle(code, square);
    record.board[square] = code;
    pstPair += PieceSquarePacked[code][square];
  }
  void Capture(PieceCode code, int square) {
    Remove(code, square);
    signature -= SignatureIncrements[code];
  }
};

constexpr PieceCode PROMOTION_KIND[4] = {QUEEN, ROOK, BISHOP, KNIGHT};

}  // namespace

std::uint8_t MakeMove(PlyRecord* record, EngineMove move) {
  PlyRecord& p = *record;
  PlyRecord& n = record[1];
  SearchContext& context = *p.context;
  const int ply = p.ply;
  Publish(context.movePath[ply], move);
  Publish(context.movePath[ply + 1], MOVE_PATH_END);

  const int from = MoveFrom(move), to = MoveTo(move);
  const EngineMove kind = MoveKind(move);
  const int side = p.side & 1;

  // The board, the square sets and the occupancies are one block of the record.
  std::memcpy(n.board, p.board, offsetof(PlyRecord, listEnd) - offsetof(PlyRecord, board));
  n.whiteKing = p.whiteKing;
  n.blackKing = p.blackKing;
  Publish(n.side, side ^ 1);
  // Each ply costs 2 half plies; the clamp keeps the int8_t from wrapping below -128.
  const int depth = p.depth - 2;
  n.depth = static_cast<std::int8_t>(depth < -128 ? -128 : depth);
  int volatility = p.volatility + 1;
  int reversible = p.reversible + 1;
  // Rights drop when either end of the move is a king or rook home square; for example, a capture
  // on a8 removes black's long right.
  std::uint32_t flags = p.flags & FLAGS_KEPT_BY_MOVE & CASTLING_MASKS[from] & CASTLING_MASKS[to];

  Update u{n, p.pieceKey, p.pawnKey, p.signature, p.pstPair};
  const PieceCode mover = n.board[from];
  const PieceCode victim = n.board[to];
  u.Remove(mover, from);
  PieceCode arriving = mover;
  if (KindOf(mover) == PAWN) {
    reversible = 0;
    if (RankOf(to) == (side == WHITE ? 7 : 0)) {
      // A pawn reaching the last rank without a promotion kind becomes a queen, and is recorded so.
      if (!IsPromotionKind(kind)) move = (move & ~KIND_MASK) | KIND_PROMOTE_QUEEN;
      // Promotion kinds follow KIND_PROMOTE_QUEEN in steps of 1 << 12, in PROMOTION_KIND's order,
      // so a rook promotion takes index 1. The signature swaps the pawn's increment for the new
      // piece's.
      arriving = static_cast<PieceCode>(PROMOTION_KIND[(MoveKind(move) - KIND_PROMOTE_QUEEN) >> 12] | side);
      u.signature += SignatureIncrements[arriving] - SignatureIncrements[mover];
    }
  }
  // The capture must come before Place, because Remove writes EMPTY to board[to] and would erase
  // the arriving man.
  if (victim != EMPTY) u.Capture(victim, to);
  u.Place(arriving, to);
  if (KindOf(arriving) == KING) (side == WHITE ? n.whiteKing : n.blackKing) = static_cast<std::uint8_t>(to);
  // A pawn with no enemy pawn in its front span is passed: volatility jumps to 32, and on rank
  // index 6 (1 for black) the move is marked.
  if (KindOf(arriving) == PAWN && !(FrontSpan[side][to] & n.pieces[PAWN | (side ^ 1)])) {
    volatility = 32;
    if (RankOf(to) == (side == WHITE ? 6 : 1)) move |= MARK_PASSER_SEVENTH;
  }

  int captureSquare = -1;
  PieceCode captured = victim;
  if (kind == KIND_EN_PASSANT) {
    // The captured pawn shares the target's file one rank back: a white capture onto rank index 5
    // takes the pawn on 5 ^ 1 = 4.
    captureSquare = to ^ 1;
    captured = n.board[captureSquare];
    u.Capture(captured, captureSquare);
  } else if (victim != EMPTY) {
    captureSquare = to;
  }
  if (captureSquare >= 0) {
    move |= MARK_CAPTURE;
    // An even trade needs equal value classes and a move into this record that was not a
    // promotion.
    if (ValueClass[mover] == ValueClass[captured] && !IsPromotionKind(MoveKind(p.move))) move |= MARK_EVEN_TRADE;
    flags &= ~FLAG_PROBE_FAILED;
    volatility += 2;
    reversible = 0;
  }

  if (kind == KIND_DOUBLE_PUSH) {
    const Bitboard beside = (SquareBit[LINE_FILE][to] << 8) | (SquareBit[LINE_FILE][to] >> 8);
    // The flag is set only when an enemy pawn stands on a neighbouring file of the landing square,
    // 8 squares away.
    if (beside & n.pieces[PAWN | (side ^ 1)]) flags |= FLAG_EN_PASSANT;
  } else if (IsCastlingKind(kind)) {
    const int rank = RankOf(from);
    const bool shortSide = kind == KIND_SHORT_CASTLING;
    const int corner = SquareAt(shortSide ? 7 : 0, rank), rookTo = SquareAt(shortSide ? 5 : 3, rank);
    const PieceCode rook = n.board[corner];
    // The rook moves only when the corner is occupied and its target is empty; otherwise only the
    // king's move is applied.
    if (rook != EMPTY && n.board[rookTo] == EMPTY) {
      u.Remove(rook, corner);
      u.Place(rook, rookTo);
    }
  }

  Publish(n.move, move);
  n.flags = flags;
  n.volatility = static_cast<std::uint8_t>(volatility < 255 ? volatility : 255);
  n.reversible = static_cast<std::uint8_t>(reversible < 255 ? reversible : 255);
  n.pieceKey = u.pieceKey;
  n.pawnKey = u.pawnKey;
  n.signature = u.signature;
  n.pstPair = u.pstPair;
  n.ply = static_cast<std::uint8_t>(ply + 1);
  n.context = p.context;
  // The full key adds, to the piece key, the castle entry of the low five flag bits and the entry
  // of the side now to move.
  n.key = u.pieceKey ^ KeyTable.castle[flags & 31] ^ KeyTable.side[side ^ 1];
  HistoryKey(context, ply + 1) = n.key;
  // The service thread reads the count for its statistics while the search runs.
  const std::uint64_t nodes = context.nodes + 1;
  Publish(context.nodes, nodes);
  n.nodeNumber = static_cast<std::uint32_t>(nodes);
  n.listEnd = p.listEnd;
  n.abortFlag = p.abortFlag;
  return n.abortFlag[1];
}

std::uint8_t MakeAndTest(PlyRecord* record, EngineMove move) {
  MakeMove(record, move);
  return KingAttackers(record + 1);
}

}  // namespace zeltomax
