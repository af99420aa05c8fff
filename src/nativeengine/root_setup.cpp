/*
 * Completes the main search's root record from the board, side and flags already written, builds
 * the legal root moves, and sorts them. BuildRootMoves calls BuildRootPly, which runs sets, kings,
 * check, the castling cut, keys, sums and signature in that order. The root list is the span from
 * root[-1].listEnd to root->listEnd, which SortRootMoves and the driver read. RootMoveCount
 * mirrors that span's length for the host's thread.
 */
#include "nativeengine/root_setup.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "nativeengine/attacks.h"
#include "nativeengine/engine_tables.h"
#include "nativeengine/evaluation.h"
#include "nativeengine/make_move.h"
#include "nativeengine/move_generation.h"
#include "nativeengine/ply_stack.h"
#include "nativeengine/position_keys.h"

namespace zeltomax {

int RootMoveCount = 0;

void BuildRootBitboards(PlyRecord* record) {
  for (Bitboard& set : record->pieces) set = 0;
  for (Bitboard& set : record->occupied) set = 0;
  for (int s = 0; s < 64; ++s) {
    PieceCode& code = record->board[s];
    // Out-of-range codes are rewritten to EMPTY on the board itself, so the later passes over the
    // board index their tables only with valid codes.
    if (code < WHITE_PAWN || code >= PIECE_CODES) code = EMPTY;
    if (code == EMPTY) continue;
    record->pieces[code] |= SquareBit[LINE_FILE][s];
    // The code's low bit indexes a colour set, so each piece also lands in its side's set.
    record->pieces[code & 1] |= SquareBit[LINE_FILE][s];
    for (int form = 0; form < 4; ++form) record->occupied[form] |= SquareBit[form][s];
  }
}

int FindKings(PlyRecord* record) {
  const Bitboard white = record->pieces[WHITE_KING], black = record->pieces[BLACK_KING];
  record->whiteKing = static_cast<std::uint8_t>(white ? LowestSquare(white) : 0);
  record->blackKing = static_cast<std::uint8_t>(black ? LowestSquare(black) : 0);
  // A missing king leaves square 0 in the record, and only the return value shows it.
  return std::popcount(white) == 1 && std::popcount(black) == 1 ? 1 : 0;
}

void ComputeKeys(PlyRecord* record) {
  std::uint64_t pieceKey = 0, pawnKey = 0;
  for (int s = 0; s < 64; ++s) {
    const PieceCode code = record->board[s];
    if (code == EMPTY) continue;
    pieceKey ^= KeyTable.piece[code][s];
    // Kings join pawns in the pawn key, so a pawn-hash entry also depends on where the kings
    // stand.
    if (KindOf(code) == PAWN || KindOf(code) == KING) pawnKey ^= KeyTable.piece[code][s];
  }
  record->pieceKey = pieceKey;
  record->pawnKey = pawnKey;
  record->key = pieceKey ^ KeyTable.castle[record->flags & 31] ^ KeyTable.side[record->side & 1];
}

void ComputePstSums(PlyRecord* record) {
  std::uint32_t pair = 0;
  std::int32_t opening = 0, endgame = 0;
  // Every square is summed, empty ones included, so the tables' EMPTY entries count in the totals.
  for (int s = 0; s < 64; ++s) {
    const PieceCode code = record->board[s];
    pair += PieceSquarePacked[code][s];
    opening += PieceSquareTable[code][s].opening;
    endgame += PieceSquareTable[code][s].endgame;
  }
  record->pstPair = pair;
  record->openingSum = opening;
  record->endgameSum = endgame;
}

std::uint64_t ComputeMaterialSignature(const PlyRecord* record) {
  std::uint64_t signature = 0;
  for (int s = 0; s < 64; ++s) signature += SignatureIncrements[record->board[s]];
  return signature;
}

void BuildRootPly() {
  PlyRecord* root = MainSearchContext.root;
  // Both ends start at the move buffer: root[-1].listEnd marks the list's start and root->listEnd
  // grows as moves are generated.
  root->listEnd = root[-1].listEnd = MainSearchContext.moveBuffer;
  BuildRootBitboards(root);
  FindKings(root);
  // The castling cut must come before ComputeKeys, because the key hashes flags & 31.
  root->flags &= 31;
  root->checker = KingAttackers(root);
  const PieceCode* board = root->board;
  // A right survives only while both its king and its rook still stand on the squares tested here.
  if (board[32] != WHITE_KING) root->flags &= ~(FLAG_WHITE_SHORT | FLAG_WHITE_LONG);
  if (board[0] != WHITE_ROOK) root->flags &= ~FLAG_WHITE_LONG;
  if (board[56] != WHITE_ROOK) root->flags &= ~FLAG_WHITE_SHORT;
  if (board[39] != BLACK_KING) root->flags &= ~(FLAG_BLACK_SHORT | FLAG_BLACK_LONG);
  if (board[7] != BLACK_ROOK) root->flags &= ~FLAG_BLACK_LONG;
  if (board[63] != BLACK_ROOK) root->flags &= ~FLAG_BLACK_SHORT;
  ComputeKeys(root);
  ComputePstSums(root);
  root->signature = ComputeMaterialSignature(root);
  root->hashMove = 0;
  root->ply = 0;
  root->volatility = 32;
  root->alpha = -32767;
  root->beta = 32767;
  root->depth = 20;
}

void BuildRootMoves() {
  BuildRootPly();
  PlyRecord* root = MainSearchContext.root;
  PlyRecord* next = root + 1;
  // The static evaluation runs on a copy one ply up with no move, castling rights only and no
  // check, leaving the root's fields as they are.
  std::memcpy(static_cast<void*>(next), root, sizeof(PlyRecord));
  next->move = 0;
  next->flags = root->flags & CASTLING_RIGHTS;
  next->checker = NOT_IN_CHECK;
  root->eval = root->quickValue = EvaluatePly(next);

  MoveListEntry* const first = root->listEnd;
  GenerateMoves(root);
  MoveListEntry* const last = root->listEnd;
  const bool inCheck = root->checker != NOT_IN_CHECK;
  MoveListEntry* kept = first;
  for (MoveListEntry* e = first; e < last; ++e) {
    const EngineMove move = e->move & ROOT_MOVE_BITS;
    if (inCheck && IsCastlingKind(MoveKind(move))) continue;
    // MakeAndTest fills next, so EvaluatePly(next) scores the position this move reaches; kept
    // entries are compacted over the generated ones.
    if (MakeAndTest(root, move) == ILLEGAL_POSITION) continue;
    *kept++ = {move, static_cast<std::uint32_t>(EvaluatePly(next))};
  }
  root->listEnd = kept;
  // The move-now handler reads the count on the host's thread.
  std::atomic_ref<int>(RootMoveCount).store(static_cast<int>(kept - first), std::memory_order_relaxed);
}

int SortRootMoves(std::uint32_t* parallel, int bestScore) {
  const PlyRecord* root = MainSearchContext.root;
  MoveListEntry* const first = root[-1].listEnd;
  const int count = static_cast<int>(root->listEnd - first);
  auto score = [&](int i) { return static_cast<std::int32_t>(first[i].score); };
  // Each pass carries the lowest remaining score to the end; scores are read as signed, so
  // negative ones sort last.
  for (int pass = count - 1; pass > 0; --pass) {
    for (int i = 0; i < pass; ++i) {
      if (score(i) >= score(i + 1)) continue;
      std::swap(first[i], first[i + 1]);
      if (parallel) std::swap(parallel[i], parallel[i + 1]);
    }
  }
  const int phase = SignaturePhase(root->signature);
  int tapered = (PhaseWeights[phase].opening * root->openingSum + PhaseWeights[phase].endgame * root->endgameSum) >> 8;
  if (root->side == BLACK) tapered = -tapered;
  // Example: with tapered 100 and bestScore 1000, the thresholds 384 and 768 are exceeded but 1536
  // is not, giving level 2.
  int level = 0;
  for (int threshold : {384, 768, 1536})
    if (bestScore > tapered + threshold) ++level;
  return level;
}

}  // namespace zeltomax
