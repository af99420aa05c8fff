/*
 * Turns FEN text into the host's PositionRecord and hands it to the engine's board set-up to
 * become the main search's root. ReadFen takes the first four space-separated fields, stores host
 * piece codes at index file * 8 + rank, and checks rank lengths, king counts, side, castling
 * letters and the en-passant square; the first problem it finds is reported through Fail.
 * SetRootFromFen runs ReadFen and then the set-up, and turns a failed set-up into an error text.
 */
#include "position_setup.h"

#include <cctype>
#include <string>

#include "nativeengine/ply_record.h"
#include "nativeengine/ply_stack.h"
#include "nativeengine/request_setup.h"

namespace zeltomax_tool {

namespace {

using namespace zeltomax;

// Interface piece codes (type = code & 7, black adds 8).
constexpr int HOST_KING = 1, HOST_QUEEN = 2, HOST_KNIGHT = 3, HOST_BISHOP = 4, HOST_ROOK = 5, HOST_PAWN = 6;
constexpr int HOST_BLACK = 8;
// Host castling flags: 1 white a1 side, 2 white h1 side, 4 black a8 side, 8 black h8 side.
constexpr int HOST_WHITE_LONG = 1, HOST_WHITE_SHORT = 2, HOST_BLACK_LONG = 4, HOST_BLACK_SHORT = 8;

// Upper case is white and lower case adds the black bit: 'N' gives 3 and 'n' gives 3 | 8 = 11; any
// other letter gives 0.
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

// The error pointer may be null; returning false lets callers return Fail(...) directly.
bool Fail(std::string* error, const char* reason) {
  if (error) *error = reason;
  return false;
}

}  // namespace

bool ReadFen(std::string_view fen, engineapi::PositionRecord& record, std::string* error) {
  // The record is reset first, so anything the FEN does not set stays zero.
  record = engineapi::PositionRecord{};
  record.flags = engineapi::PositionRecord::HAS_POSITION;
  // Missing fields stay empty: an empty side field fails the side check, while empty castling and
  // en-passant fields mean none.
  std::string_view fields[4];
  for (auto& field : fields) {
    while (!fen.empty() && fen.front() == ' ') fen.remove_prefix(1);
    const std::size_t end = fen.find(' ');
    field = fen.substr(0, end);
    fen.remove_prefix(end == std::string_view::npos ? fen.size() : end);
  }
  // Ranks are read from the eighth (7) down to the first (0); file counts the squares already
  // filled on the current rank.
  int file = 0, rank = 7, kings[2] = {0, 0};
  for (char c : fields[0]) {
    if (c == '/') {
      // A '/' is accepted only after exactly 8 squares and never after the first rank.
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
      // Squares are indexed file * 8 + rank, so e1 is 4 * 8 + 0 = 32.
      record.board[file * 8 + rank] = static_cast<std::uint8_t>(code);
      ++file;
    }
  }
  if (rank != 0 || file != 8) return Fail(error, "the board does not have 8 ranks of 8 squares");
  // code >> 3 is 0 for a white king and 1 for a black one.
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
    // Same indexing as the board: e3 becomes 4 * 8 + 2 = 34.
    record.enPassant = (fields[3][0] - 'a') * 8 + (fields[3][1] - '1');
  }
  return true;
}

bool SetRootFromRecord(const engineapi::PositionRecord& record) { return zeltomax::SetRootFromBoard(record); }

bool SetRootFromFen(std::string_view fen, std::string* error) {
  engineapi::PositionRecord record;
  if (!ReadFen(fen, record, error)) return false;
  if (!SetRootFromRecord(record)) return Fail(error, "the side not to move is in check");
  return true;
}

}  // namespace zeltomax_tool
