#include "nativeengine/opening_tree.h"

#include <algorithm>
#include <cstring>

namespace zeltomax {

namespace {

constexpr std::uint8_t LINE_END = 0x80;
constexpr std::uint8_t NO_ALTERNATIVE = 0x40;
constexpr int MAX_TREE_PLIES = 64;

// Tree squares count rank by rank (a1 0, b1 1, .., h8 63); the engine's file by file.
constexpr int FromTreeSquare(int square) { return SquareAt(square & 7, square >> 3); }
constexpr int MirrorRank(int square) { return square ^ 7; }

void StartBoard(PieceCode* board) {
  static constexpr PieceCode BACK_RANK[8] = {ROOK, KNIGHT, BISHOP, QUEEN, KING, BISHOP, KNIGHT, ROOK};
  std::memset(board, 0, 64);
  for (int file = 0; file < 8; ++file) {
    board[SquareAt(file, 0)] = BACK_RANK[file];
    board[SquareAt(file, 1)] = WHITE_PAWN;
    board[SquareAt(file, 6)] = BLACK_PAWN;
    board[SquareAt(file, 7)] = static_cast<PieceCode>(BACK_RANK[file] | BLACK);
  }
}

// A tree move on the tree's board: captures, queen promotion, en passant and castling's rook.
void PlayTreeMove(PieceCode* board, int from, int to) {
  const PieceCode piece = board[from];
  board[from] = EMPTY;
  if (KindOf(piece) == PAWN) {
    // A diagonal step to an empty square takes the pawn beside it.
    if (FileOf(from) != FileOf(to) && board[to] == EMPTY) board[SquareAt(FileOf(to), RankOf(from))] = EMPTY;
    board[to] = RankOf(to) == 0 || RankOf(to) == 7 ? static_cast<PieceCode>(QUEEN | ColourOf(piece)) : piece;
    return;
  }
  board[to] = piece;
  if (KindOf(piece) == KING && FileOf(from) == 4 && (FileOf(to) == 6 || FileOf(to) == 2)) {
    const int rank = RankOf(from);
    const int rookFrom = SquareAt(FileOf(to) == 6 ? 7 : 0, rank), rookTo = SquareAt(FileOf(to) == 6 ? 5 : 3, rank);
    board[rookTo] = board[rookFrom];
    board[rookFrom] = EMPTY;
  }
}

struct TreeMove {
  int from, to;  // engine squares
  std::uint8_t code;
  bool branch;  // an alternative follows this move's line
  bool lineEnd;
};

TreeMove ReadTreeMove(const std::uint8_t* at) {
  return {FromTreeSquare(at[0] & 63), FromTreeSquare(at[1] & 63), OpeningTreeCodes[at[1] >> 6],
          (at[0] & NO_ALTERNATIVE) == 0, (at[0] & LINE_END) != 0};
}

}  // namespace

std::uint64_t MatchOpeningTree(int side, const PieceCode* board, std::uint32_t* out) {
  int men = 0;
  for (int s = 0; s < 64; ++s) men += board[s] != EMPTY ? 1 : 0;
  if (men != 32) return static_cast<std::uint64_t>(men) << 32;
  // The target and its colour-reversed copy (ranks mirrored, colours exchanged).
  PieceCode reversed[64];
  for (int s = 0; s < 64; ++s) {
    const PieceCode code = board[s];
    reversed[MirrorRank(s)] = code == EMPTY ? EMPTY : static_cast<PieceCode>(code ^ 1);
  }
  PieceCode tree[64];
  StartBoard(tree);
  TreeMove line[MAX_TREE_PLIES];
  std::uint32_t count = 0;
  const auto add = [&](int from, int to, std::uint8_t code) {
    if (count < MAX_OPENING_CANDIDATES)
      out[count++] = static_cast<std::uint32_t>(from) | static_cast<std::uint32_t>(to) << 6 |
                     static_cast<std::uint32_t>(code) << 12;
  };
  int ply = 0;
  for (std::size_t at = 0; at + 1 < sizeof DefaultOpeningTree && ply < MAX_TREE_PLIES; at += 2) {
    const TreeMove move = ReadTreeMove(&DefaultOpeningTree[at]);
    line[ply] = move;
    // The side to move in the tree alternates from white at the start.
    const int treeSide = ply & 1;
    if (treeSide == side && std::equal(tree, tree + 64, board))
      add(move.from, move.to, move.code);
    else if (treeSide != side && std::equal(tree, tree + 64, reversed))
      add(MirrorRank(move.from), MirrorRank(move.to), move.code);
    PlayTreeMove(tree, move.from, move.to);
    ++ply;
    if (!move.lineEnd) continue;
    // Back to the latest branch point; its alternative comes next in the tree.
    int back = ply - 1;
    while (back >= 0 && !line[back].branch) --back;
    if (back < 0) break;
    ply = back;
    StartBoard(tree);
    for (int p = 0; p < ply; ++p) PlayTreeMove(tree, line[p].from, line[p].to);
  }
  return static_cast<std::uint64_t>(count) << 32 | count;
}

}  // namespace zeltomax
