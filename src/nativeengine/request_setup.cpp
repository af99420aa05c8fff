#include "nativeengine/request_setup.h"

#include <algorithm>
#include <cstring>

#include "nativeengine/engine_state.h"
#include "nativeengine/hash_tables.h"
#include "nativeengine/make_move.h"
#include "nativeengine/move_generation.h"
#include "nativeengine/move_ordering.h"
#include "nativeengine/ply_stack.h"
#include "nativeengine/root_setup.h"
#include "nativeengine/search_output.h"
#include "nativeengine/search_request_queue.h"
#include "platform/tick_count.h"

namespace zeltomax {

engineapi::PositionRecord LastPositionRecord;

namespace {

// Host piece types (code & 7) to PieceCode kinds; 7 is empty.
constexpr PieceCode FROM_HOST[8] = {EMPTY, KING, QUEEN, KNIGHT, BISHOP, ROOK, PAWN, EMPTY};
// Host castling flags: 1 white a1 side, 2 white h1 side, 4 black a8 side, 8 black h8 side.
constexpr std::int32_t HOST_WHITE_LONG = 1, HOST_WHITE_SHORT = 2, HOST_BLACK_LONG = 4, HOST_BLACK_SHORT = 8;
constexpr int E1 = 32, A1 = 0, H1 = 56, E8 = 39, A8 = 7, H8 = 63;
constexpr std::uint32_t QUIET_ORDER_NEW_GAME = 2048;

// The key history moves back by one entry: the root's key becomes the newest game position.
void ShiftKeyHistory(std::uint64_t rootKey) {
  SearchContext& context = MainSearchContext;
  for (int i = -KEYS_BEFORE_ROOT; i < 0; ++i) HistoryKey(context, i) = HistoryKey(context, i + 1);
  HistoryKey(context, 0) = rootKey;
}

// The root as set-up left it, completed: sets, kings, check, rights, keys; the key history's root.
void CompleteRoot(int side, std::uint32_t flags, EngineMove move) {
  PlyRecord* root = MainSearchContext.root;
  Publish(root->side, side);
  root->flags = flags;
  Publish(root->move, move);
  root->reversible = 0;
  root[-1].side = static_cast<std::uint8_t>(side ^ 1);
  root[-1].move = 0;
  BuildRootPly();
  HistoryKey(MainSearchContext, 0) = root->key;
}

bool SamePosition(const engineapi::PositionRecord& a, const engineapi::PositionRecord& b) {
  return a.flags == b.flags && a.sideToMove == b.sideToMove && a.castling == b.castling &&
         a.enPassant == b.enPassant && a.board == b.board;
}

// False, the root unchanged, for a null move made in check: it would leave a king that can be taken.
bool PlayNullMove() {
  PlyRecord* root = MainSearchContext.root;
  BuildRootPly();
  if (root->checker != NOT_IN_CHECK) return false;
  Publish(root->move, 0);
  root->flags &= CASTLING_RIGHTS;
  Publish(root->side, root->side ^ 1);
  root[-1].side = static_cast<std::uint8_t>(root->side ^ 1);
  BuildRootPly();
  ShiftKeyHistory(root->key);
  return true;
}

// The request is no position to search: the host gets its 5 and 6 only.
void RefuseRoot() {
  SetupRootPosition();
  RootRefused = true;
}

}  // namespace

void ResetSearchState() {
  SearchStatus.store(0);
  SearchStartTick.store(platform::tick_count());
  PonderHitTick.store(0);
  ProgressFlags.store(0);
  MarkPonderingSearch();
  if (SearchRequests().RunningCancelled()) SearchStatus.fetch_or(STATUS_STOPPED);
  BudgetStartTick = platform::tick_count();
  // RootMoveCount and MoveNowPending, which the move-now handler reads, were reset as the
  // request was taken.
  ExcludedRootMoves.count = 0;
  TimeShift = 0;
  SelectiveDepthMax = 0;
  IterationDepth.store(0);
  HistoryEnabled.store(0);
  RootRefused = false;
}

void ClearTables() {
  if (TablesClean != 0) return;
  TablesClean = 1;
  engineapi::SpinLockGuard guard(ServiceLock());
  ClearMainHash();
  for (int code = WHITE_PAWN; code < PIECE_CODES; ++code)
    for (std::uint32_t& entry : QuietOrderTable[code]) entry = QUIET_ORDER_NEW_GAME;
  ClearPawnHash();
}

void SetupRootPosition() {
  PlyRecord* root = MainSearchContext.root;
  static constexpr PieceCode BACK_RANK[8] = {ROOK, KNIGHT, BISHOP, QUEEN, KING, BISHOP, KNIGHT, ROOK};
  std::memset(root->board, 0, sizeof root->board);
  for (int file = 0; file < 8; ++file) {
    root->board[SquareAt(file, 0)] = BACK_RANK[file];
    root->board[SquareAt(file, 1)] = WHITE_PAWN;
    root->board[SquareAt(file, 6)] = BLACK_PAWN;
    root->board[SquareAt(file, 7)] = static_cast<PieceCode>(BACK_RANK[file] | BLACK);
  }
  CompleteRoot(WHITE, CASTLING_RIGHTS, 0);
}

bool BoardIsPosition(const engineapi::PositionRecord& position) {
  int kings[2] = {0, 0};
  for (int s = 0; s < 64; ++s) {
    const int code = position.board[static_cast<std::size_t>(s)] & 15;
    const PieceCode kind = FROM_HOST[code & 7];
    if (kind == KING) ++kings[code >> 3];
    if (kind == PAWN && (RankOf(s) == 0 || RankOf(s) == 7)) return false;
  }
  return kings[WHITE] == 1 && kings[BLACK] == 1;
}

bool SetRootFromBoard(const engineapi::PositionRecord& position) {
  PlyRecord* root = MainSearchContext.root;
  PieceCode* board = root->board;
  for (int s = 0; s < 64; ++s) {
    const int code = position.board[static_cast<std::size_t>(s)] & 15;
    const PieceCode kind = FROM_HOST[code & 7];
    board[s] = kind == EMPTY ? EMPTY : static_cast<PieceCode>(kind | (code >> 3));
  }
  const int side = position.sideToMove != 0 ? BLACK : WHITE;
  std::uint32_t flags = 0;
  if (board[E1] == WHITE_KING) {
    if ((position.castling & HOST_WHITE_LONG) && board[A1] == WHITE_ROOK) flags |= FLAG_WHITE_LONG;
    if ((position.castling & HOST_WHITE_SHORT) && board[H1] == WHITE_ROOK) flags |= FLAG_WHITE_SHORT;
  }
  if (board[E8] == BLACK_KING) {
    if ((position.castling & HOST_BLACK_LONG) && board[A8] == BLACK_ROOK) flags |= FLAG_BLACK_LONG;
    if ((position.castling & HOST_BLACK_SHORT) && board[H8] == BLACK_ROOK) flags |= FLAG_BLACK_SHORT;
  }
  // The en-passant square stays only where it can be one: just behind the enemy pawn that has
  // moved two squares (t ^ 1), its start square (t ^ 3) empty, a pawn of the side to move
  // beside it. It becomes that double push, played into the root.
  EngineMove move = 0;
  const int t = position.enPassant;
  if (t > 0 && t < 64 && RankOf(t) == (side == WHITE ? 5 : 2) && board[t] == EMPTY && board[t ^ 3] == EMPTY &&
      board[t ^ 1] == (PAWN | (side ^ 1))) {
    const int pushed = t ^ 1;
    const PieceCode pawn = PAWN | side;
    if ((pushed >= 8 && board[pushed - 8] == pawn) || (pushed < 56 && board[pushed + 8] == pawn)) {
      move = MakeEngineMove(t ^ 3, pushed, KIND_DOUBLE_PUSH);
      flags |= FLAG_EN_PASSANT;
    }
  }
  CompleteRoot(side, flags, move);
  // The side that has just moved may not stand in check.
  return root->checker != ILLEGAL_POSITION;
}

void SetupRequestPosition(const engineapi::SearchPosition& request) {
  const engineapi::PositionRecord& position = request.position;
  const bool hadPosition = (LastPositionRecord.flags & engineapi::PositionRecord::HAS_POSITION) != 0;
  if ((position.flags & engineapi::PositionRecord::HAS_POSITION) == 0) {
    SetupRootPosition();
    if (hadPosition) ClearTables();
    LastPositionRecord.flags &= ~engineapi::PositionRecord::HAS_POSITION;
  } else {
    // No search stands on a board without one king a side, with a pawn on an edge rank or
    // with the side not to move in check.
    if (!BoardIsPosition(position) || !SetRootFromBoard(position)) {
      RefuseRoot();
      return;
    }
    if (!hadPosition || !SamePosition(position, LastPositionRecord)) {
      LastPositionRecord = position;
      ClearTables();
    }
  }
  for (std::int32_t word : request.moves.values) {
    const engineapi::InterfaceMove move = engineapi::InterfaceMove::FromWord(word);
    if (move.from != move.to) {
      PlayRootMove(FromInterfaceMove(move));
    } else if (!PlayNullMove()) {
      RefuseRoot();
      return;
    }
  }
}

void SetExcludedMoves(const engineapi::ExcludedMoves& excluded) {
  if (excluded.value0 != 1) return;
  for (std::int32_t word : excluded.moves.values) {
    const engineapi::InterfaceMove move = engineapi::InterfaceMove::FromWord(word);
    if (move.from == move.to || ExcludedRootMoves.count >= MAX_EXCLUDED_MOVES) continue;
    ExcludedRootMoves.moves[ExcludedRootMoves.count++] = FromInterfaceMove(move);
  }
}

EngineMove FromInterfaceMove(const engineapi::InterfaceMove& move) {
  const EngineMove plain = MakeEngineMove(move.from & 63, move.to & 63);
  const std::uint8_t flags = move.flags;
  if ((flags & 0x7f) == 0) return plain;
  if (flags & engineapi::InterfaceMove::CASTLING_MASK)
    return plain | ((flags & 0x05) != 0 ? KIND_LONG_CASTLING : KIND_SHORT_CASTLING);
  if (flags & engineapi::InterfaceMove::DOUBLE_STEP) return plain | KIND_DOUBLE_PUSH;
  if (flags & engineapi::InterfaceMove::PROMOTION) {
    switch (move.promotion) {
      case 2: return plain | KIND_PROMOTE_QUEEN;
      case 3: return plain | KIND_PROMOTE_KNIGHT;
      case 4: return plain | KIND_PROMOTE_BISHOP;
      case 5: return plain | KIND_PROMOTE_ROOK;
      default: return plain;
    }
  }
  if (flags & engineapi::InterfaceMove::EN_PASSANT) return plain | KIND_EN_PASSANT;
  return plain;
}

bool PlayRootMove(EngineMove move) {
  PlyRecord* root = MainSearchContext.root;
  BuildRootPly();
  const int from = MoveFrom(move), to = MoveTo(move);
  const bool promotes = KindOf(root->board[from]) == PAWN && (RankOf(to) == 0 || RankOf(to) == 7);
  const EngineMove asked = promotes ? move & 0xffff : move & 0xfff;
  const EngineMove full = TestPseudoLegal(root, asked);
  if (full == 0) return false;
  if (MakeAndTest(root, full) == ILLEGAL_POSITION) return false;
  const int reversible = root[1].reversible;
  std::memcpy(static_cast<void*>(root), &root[1], sizeof(PlyRecord));
  root->ply = 0;
  root->reversible = static_cast<std::uint8_t>(reversible);
  root[-1].side = static_cast<std::uint8_t>(root->side ^ 1);
  BuildRootPly();
  ShiftKeyHistory(root->key);
  return true;
}

}  // namespace zeltomax
