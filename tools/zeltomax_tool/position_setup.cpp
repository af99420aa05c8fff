#include "position_setup.h"

#include <cctype>
#include <string>

#include "nativeengine/ply_record.h"
#include "nativeengine/ply_stack.h"
#include "nativeengine/root_setup.h"

namespace zeltomax_tool {

namespace {

using namespace zeltomax;

// Interface piece codes (type = code & 7, black adds 8).
constexpr int HOST_KING = 1, HOST_QUEEN = 2, HOST_KNIGHT = 3, HOST_BISHOP = 4, HOST_ROOK = 5, HOST_PAWN = 6;
constexpr int HOST_BLACK = 8;
constexpr PieceCode FROM_HOST[8] = {EMPTY, KING, QUEEN, KNIGHT, BISHOP, ROOK, PAWN, EMPTY};
// Host castling flags: 1 white a1 side, 2 white h1 side, 4 black a8 side, 8 black h8 side.
constexpr int HOST_WHITE_LONG = 1, HOST_WHITE_SHORT = 2, HOST_BLACK_LONG = 4, HOST_BLACK_SHORT = 8;

int HostCode(char letter) {
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  int type = 0;
  switch (lower) {
    case 'k': type = HOST_KING; break;
    case 'q': type = HOST_QUEEN; break;
    case 'n': type = HOST_KNIGHT; break;
    case 'b': type = HOST_BISHOP; break;
    case 'r': type = HOST_ROOK; break;
    case 'p': type = HOST_PAWN; break;
    default: return 0;
  }
  return letter == lower ? type | HOST_BLACK : type;
}

bool Fail(std::string* error, const char* reason) {
  if (error) *error = reason;
  return false;
}

}  // namespace

bool ReadFen(std::string_view fen, engineapi::PositionRecord& record, std::string* error) {
  record = engineapi::PositionRecord{};
  record.flags = engineapi::PositionRecord::HAS_POSITION;
  std::string_view fields[4];
  for (auto& field : fields) {
    while (!fen.empty() && fen.front() == ' ') fen.remove_prefix(1);
    const std::size_t end = fen.find(' ');
    field = fen.substr(0, end);
    fen.remove_prefix(end == std::string_view::npos ? fen.size() : end);
  }
  int file = 0, rank = 7, kings[2] = {0, 0};
  for (char c : fields[0]) {
    if (c == '/') {
      if (file != 8 || rank == 0) return Fail(error, "a rank does not have 8 squares");
      file = 0;
      --rank;
    } else if (c >= '1' && c <= '8') {
      file += c - '0';
      if (file > 8) return Fail(error, "a rank has more than 8 squares");
    } else {
      const int code = HostCode(c);
      if (!code || file >= 8) return Fail(error, "bad piece placement");
      if ((code & 7) == HOST_KING) ++kings[code >> 3];
      record.board[file * 8 + rank] = static_cast<std::uint8_t>(code);
      ++file;
    }
  }
  if (rank != 0 || file != 8) return Fail(error, "the board does not have 8 ranks of 8 squares");
  if (kings[0] != 1 || kings[1] != 1) return Fail(error, "each side needs exactly one king");
  if (fields[1] != "w" && fields[1] != "b") return Fail(error, "the side to move is not w or b");
  record.sideToMove = fields[1] == "b" ? 1 : 0;
  if (fields[2] != "-") {
    for (char c : fields[2]) {
      switch (c) {
        case 'K': record.castling |= HOST_WHITE_SHORT; break;
        case 'Q': record.castling |= HOST_WHITE_LONG; break;
        case 'k': record.castling |= HOST_BLACK_SHORT; break;
        case 'q': record.castling |= HOST_BLACK_LONG; break;
        default: return Fail(error, "bad castling field");
      }
    }
  }
  if (fields[3] != "-" && !fields[3].empty()) {
    if (fields[3].size() != 2 || fields[3][0] < 'a' || fields[3][0] > 'h' || fields[3][1] < '1' || fields[3][1] > '8')
      return Fail(error, "bad en-passant square");
    record.enPassant = (fields[3][0] - 'a') * 8 + (fields[3][1] - '1');
  }
  return true;
}

void SetRootFromRecord(const engineapi::PositionRecord& record) {
  PlyRecord* root = MainSearchContext.root;
  for (int s = 0; s < 64; ++s) {
    const int code = record.board[s] & 15;
    const PieceCode kind = FROM_HOST[code & 7];
    root->board[s] = kind == EMPTY ? EMPTY : static_cast<PieceCode>(kind | (code >> 3));
  }
  const int side = record.sideToMove != 0 ? BLACK : WHITE;
  const PieceCode* board = root->board;
  std::uint32_t flags = 0;
  if (board[32] == WHITE_KING) {
    if ((record.castling & HOST_WHITE_LONG) && board[0] == WHITE_ROOK) flags |= FLAG_WHITE_LONG;
    if ((record.castling & HOST_WHITE_SHORT) && board[56] == WHITE_ROOK) flags |= FLAG_WHITE_SHORT;
  }
  if (board[39] == BLACK_KING) {
    if ((record.castling & HOST_BLACK_LONG) && board[7] == BLACK_ROOK) flags |= FLAG_BLACK_LONG;
    if ((record.castling & HOST_BLACK_SHORT) && board[63] == BLACK_ROOK) flags |= FLAG_BLACK_SHORT;
  }
  // An en-passant square behind a pawn that has just advanced two squares (the sixth rank with
  // white to move, the third with black) stays when a pawn of the side to move stands beside
  // that pawn; it becomes that double push, played into the root itself.
  EngineMove move = 0;
  const int t = record.enPassant;
  if (t > 0 && t < 64 && RankOf(t) == (side == WHITE ? 5 : 2)) {
    const int pushed = t ^ 1;
    const PieceCode pawn = PAWN | side;
    const bool beside = (pushed >= 8 && board[pushed - 8] == pawn) || (pushed < 56 && board[pushed + 8] == pawn);
    if (beside && board[pushed] == (PAWN | (side ^ 1))) {
      move = MakeEngineMove(t ^ 3, pushed, KIND_DOUBLE_PUSH);
      flags |= FLAG_EN_PASSANT;
    }
  }
  root->side = static_cast<std::uint8_t>(side);
  root->flags = flags;
  root->move = move;
  root->reversible = 0;
  root[-1].side = static_cast<std::uint8_t>(side ^ 1);
  root[-1].move = 0;
  BuildRootPly();
  HistoryKey(MainSearchContext, 0) = root->key;
}

bool SetRootFromFen(std::string_view fen, std::string* error) {
  engineapi::PositionRecord record;
  if (!ReadFen(fen, record, error)) return false;
  SetRootFromRecord(record);
  if (MainSearchContext.root->checker == ILLEGAL_POSITION) return Fail(error, "the side not to move is in check");
  return true;
}

}  // namespace zeltomax_tool
