/*
 * Holds a chess position as a board array plus colour and type bitboards, with a stack of
 * StateRecords carrying per-ply keys, castling rights, en-passant square, half-move clock,
 * checkers and check information. setFen parses into a scratch FenParts first; only on success
 * does it overwrite the board and rebuild the bitboards and keys from scratch. doMove pushes a
 * record and updates the keys incrementally. undoMove pops it, restoring the board from the move,
 * moved and captured pieces kept in the record below. The stack lives in one aligned block that
 * allocateStates can grow, keeping each record's index. updateCheckInfo must have filled the
 * current record before doMove is told a move gives check.
 */
#include "chess/position.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "chess/zobrist.h"
#include "platform/aligned_memory.h"

namespace zelto {

// clang-format off
const int CASTLING_MASK[64] = {
    13, 15, 15, 15, 15, 15, 15,  7,   // file a: a1 loses Q, a8 loses q
    15, 15, 15, 15, 15, 15, 15, 15,
    15, 15, 15, 15, 15, 15, 15, 15,
    15, 15, 15, 15, 15, 15, 15, 15,
    12, 15, 15, 15, 15, 15, 15,  3,   // file e: the kings
    15, 15, 15, 15, 15, 15, 15, 15,
    15, 15, 15, 15, 15, 15, 15, 15,
    14, 15, 15, 15, 15, 15, 15, 11,   // file h: h1 loses K, h8 loses k
};
// clang-format on

Piece piece_from_char(char c) {
  switch (c) {
    case 'P': return make_piece(WHITE, PAWN);
    case 'N': return make_piece(WHITE, KNIGHT);
    case 'B': return make_piece(WHITE, BISHOP);
    case 'R': return make_piece(WHITE, ROOK);
    case 'Q': return make_piece(WHITE, QUEEN);
    case 'K': return make_piece(WHITE, KING);
    case 'p': return make_piece(BLACK, PAWN);
    case 'n': return make_piece(BLACK, KNIGHT);
    case 'b': return make_piece(BLACK, BISHOP);
    case 'r': return make_piece(BLACK, ROOK);
    case 'q': return make_piece(BLACK, QUEEN);
    case 'k': return make_piece(BLACK, KING);
    default: return NO_PIECE;
  }
}

// Records form a contiguous range; the return value is one past the last record written.
StateRecord* copy_states(const StateRecord* first, const StateRecord* last, StateRecord* dest) {
  return std::copy(first, last, dest);
}

Position::Position() {
  // A few hundred kilobytes: only an exhausted machine gets here.
  if (!allocateStates(STATE_RECORDS_DEFAULT)) throw std::bad_alloc();
  byType[0] = 0;
  setFen(fen);
}

Position::~Position() { platform::free_aligned(stateMemory); }

bool Position::allocateStates(std::size_t count) {
  void* raw = nullptr;
  // raw is what gets stored in stateMemory and later handed to free_aligned; the typed block is
  // what the record pointers index.
  auto* block = static_cast<StateRecord*>(platform::alloc_aligned_zeroed(count * sizeof(StateRecord), &raw));
  // Failure returns before anything changes, so an existing block stays in use.
  if (!block) return false;
  // Every fresh record starts with no en-passant square and MOVE_NULL; all other fields come
  // zeroed.
  for (std::size_t i = 0; i < count; ++i) {
    block[i].epSquare = SQ_NONE;
    block[i].move = MOVE_NULL;
  }
  if (stateBlock) {
    // Keep the history below the current record; pointers move with the block.
    const std::ptrdiff_t baseIndex = stateBase - stateBlock, currentIndex = state - stateBlock;
    // Records from the block start up to and including the current one are copied. stateBase and
    // state keep their indices in the new block, and records above state stay as freshly
    // initialised.
    std::copy(stateBlock, state + 1, block);
    platform::free_aligned(stateMemory);
    stateBase = block + baseIndex;
    state = block + currentIndex;
  } else {
    // The first call needs stateBlock to be null; it leaves STATE_RECORDS_BEFORE_BASE records
    // below the base.
    stateBase = state = block + STATE_RECORDS_BEFORE_BASE;
  }
  stateMemory = raw;
  stateBlock = block;
  stateEnd = block + count;
  return true;
}

bool Position::reserveStates(std::size_t moves) {
  // The records above the base are the moves of the game so far.
  const auto played = static_cast<std::size_t>(state - stateBase);
  if (moves > MAX_GAME_PLIES || played + moves > MAX_GAME_PLIES) return false;
  // Above the moves of a game there must stay room for a whole search.
  const std::size_t searchRoom = STATE_RECORDS_DEFAULT - STATE_RECORDS_BEFORE_BASE;
  // The count is the records up to and including the current one, the new moves and a full search
  // above them.
  const std::size_t needed = static_cast<std::size_t>(state - stateBlock) + 1 + moves + searchRoom;
  const auto capacity = static_cast<std::size_t>(stateEnd - stateBlock);
  if (needed <= capacity) return true;
  // Doubling keeps a list played one move at a time to a few copies in all.
  const std::size_t largest = STATE_RECORDS_BEFORE_BASE + 1 + MAX_GAME_PLIES + searchRoom;
  // Example: with capacity 1000 and 1001 needed, the new size is 2000, or largest if that is
  // smaller; needed wins only when a long list arrives at once.
  return allocateStates(std::max(needed, std::min(2 * capacity, largest)));
}

// ---------------------------------------------------------------------------------------
// FEN

namespace {

struct FenParts {
  Piece board[64] = {};
  int side = WHITE;
  int castling = 0;
  Square epSquare = SQ_NONE;
  int rule50 = 0;
};

bool fail(std::string* error, const char* message) {
  if (error) *error = message;
  return false;
}

// Piece counts that no game can produce would also overflow the move buffers.
bool material_possible(const Piece* board, std::string* error) {
  for (int c = WHITE; c <= BLACK; ++c) {
    int count[7] = {};
    for (Square s = 0; s < 64; ++s)
      if (board[s] != NO_PIECE && colour_of(board[s]) == c) ++count[type_of(board[s])];
    if (count[KING] != 1) return fail(error, "each side must have exactly one king");
    // Queens beyond one and rooks, bishops or knights beyond two can only come from promotions, so
    // each uses up a pawn. Example: 7 pawns and 3 queens give 7 + 2 = 9, rejected.
    const int promoted = std::max(0, count[QUEEN] - 1) + std::max(0, count[ROOK] - 2) +
                         std::max(0, count[BISHOP] - 2) + std::max(0, count[KNIGHT] - 2);
    if (count[PAWN] + promoted > 8) return fail(error, "more men than a side can have");
  }
  return true;
}

bool parse_fen(std::string_view text, int previousSide, FenParts& out, std::string* error) {
  std::size_t i = 0;
  auto at_end = [&] { return i >= text.size(); };

  // Board, rank 8 down to rank 1.
  for (int rank = 7; rank >= 0; --rank) {
    int file = 0;
    while (file < 8) {
      if (at_end()) return fail(error, "board field ends early");
      const char c = text[i];
      // Stopping at '/' early leaves the rest of the rank empty rather than failing.
      if (c == '/') break;  // a short rank leaves its last squares empty
      ++i;
      if (c >= '1' && c <= '8') {
        // A digit skips that many empty squares; going past the eighth square is rejected.
        file += c - '0';
        if (file > 8) return fail(error, "rank with more than eight squares");
      } else if (Piece p = piece_from_char(c)) {
        out.board[make_square(file++, rank)] = p;
      } else {
        return fail(error, "unknown character in the board field");
      }
    }
    if (rank > 0) {
      // After every rank but the last a '/' must follow, so a ninth piece on a rank also fails
      // here.
      if (at_end() || text[i] != '/') return fail(error, "rank with more than eight squares");
      ++i;
    }
  }
  // Pawns on the first or last rank are rejected.
  for (Square s = 0; s < 64; ++s)
    if (type_of(out.board[s]) == PAWN && (rank_of(s) == 0 || rank_of(s) == 7))
      return fail(error, "pawn on the first or last rank");
  if (!material_possible(out.board, error)) return false;

  // Fields are separated by one blank; a missing field at the end reads as "-" or 0.
  auto next_field = [&]() -> std::string_view {
    // A missing field at the end reads as empty. A field not preceded by a blank reads as "?",
    // which the side and en-passant checks reject and the castling loop ignores.
    if (at_end()) return {};
    if (text[i] != ' ') return "?";
    ++i;
    std::size_t end = text.find(' ', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view field = text.substr(i, end - i);
    i = end;
    return field;
  };

  const std::string_view side = next_field();
  if (side.empty()) {
    // A missing side keeps previousSide, which setFen passes as the current side to move.
    out.side = previousSide;
  } else if (side == "w" || side == "W") {
    out.side = WHITE;
  } else if (side == "b" || side == "B") {
    out.side = BLACK;
  } else {
    return fail(error, "side to move must be w or b");
  }

  // Castling letters count only with king and rook on their home squares.
  const Piece wk = make_piece(WHITE, KING), bk = make_piece(BLACK, KING);
  const Piece wr = make_piece(WHITE, ROOK), br = make_piece(BLACK, ROOK);
  // Unknown letters and "-" add nothing, so an empty or odd field simply gives no rights.
  for (char c : next_field()) {
    const Piece* b = out.board;
    if (c == 'K' && b[sq::E1] == wk && b[sq::H1] == wr) out.castling |= WHITE_OO;
    if (c == 'Q' && b[sq::E1] == wk && b[sq::A1] == wr) out.castling |= WHITE_OOO;
    if (c == 'k' && b[sq::E8] == bk && b[sq::H8] == br) out.castling |= BLACK_OO;
    if (c == 'q' && b[sq::E8] == bk && b[sq::A8] == br) out.castling |= BLACK_OOO;
  }

  // En passant: the target square behind a pawn that has just made its double step.
  const std::string_view ep = next_field();
  if (!ep.empty() && ep != "-") {
    // ORing 0x20 lowercases an ASCII letter, so E3 is accepted like e3.
    const char f = static_cast<char>(ep[0] | 0x20);
    if (ep.size() != 2 || f < 'a' || f > 'h' || (ep[1] != '3' && ep[1] != '6'))
      return fail(error, "malformed en-passant square");
    const int mover = out.side ^ 1;  // the side that made the double step
    const int targetRank = ep[1] - '1';
    if (targetRank != (mover == WHITE ? 2 : 5)) return fail(error, "en-passant square on the wrong rank");
    const Square target = make_square(f - 'a', targetRank);
    // The rank sits in the low part of a square, so ±1 is one rank. Example: "e3" with black to
    // move makes white the mover, so e4 must hold a white pawn and e3 and e2 must be empty.
    const Square pawnSquare = mover == WHITE ? target + 1 : target - 1;
    const Square origin = mover == WHITE ? target - 1 : target + 1;
    if (out.board[pawnSquare] != make_piece(mover, PAWN) || out.board[target] != NO_PIECE ||
        out.board[origin] != NO_PIECE)
      return fail(error, "no pawn can just have moved past the en-passant square");
    // Stored is the pawn's square, not the target, the same convention doMove sets and undoMove
    // restores.
    out.epSquare = pawnSquare;
  }

  const std::string_view halfmoves = next_field();
  if (!halfmoves.empty()) {
    // An optional sign, then digits; a sign without digits reads as 0.
    auto digit = [&](std::size_t k) { return k < halfmoves.size() && halfmoves[k] >= '0' && halfmoves[k] <= '9'; };
    const bool hasSign = halfmoves[0] == '+' || halfmoves[0] == '-';
    // "-5" is rejected, a lone "+" or "-" reads as 0, and "+12" reads as 12.
    if (halfmoves[0] == '-' && digit(1)) return fail(error, "negative half-move clock");
    int value = 0;
    for (std::size_t k = hasSign ? 1 : 0; digit(k); ++k) {
      value = value * 10 + (halfmoves[k] - '0');
      // The check runs after each digit, so a long digit string fails before the int can overflow.
      if (value > 9999) return fail(error, "half-move clock out of range");
    }
    out.rule50 = value;
  }
  // The full-move number is not used.
  return true;
}

}  // namespace

bool Position::setFen(std::string_view text, std::string* error) {
  FenParts parts;
  // Parsing into parts first leaves the position untouched when the FEN is rejected.
  if (!parse_fen(text, sideToMove, parts, error)) return false;

  // Returning to the base drops any game history.
  state = stateBase;
  nodes = 0;
  std::copy(std::begin(parts.board), std::end(parts.board), board);
  sideToMove = parts.side;
  state->castlingRights = parts.castling;
  state->epSquare = parts.epSquare;
  state->rule50 = parts.rule50;
  state->afterNull = 0;
  // Bitboards must be rebuilt first because initState reads them for king squares, pawn keys,
  // material counts and checkers.
  rebuildBitboards();
  initState();
  return true;
}

void Position::rebuildBitboards() {
  byColour[WHITE] = byColour[BLACK] = 0;
  for (int t = PAWN; t <= KING; ++t) byType[t] = 0;
  for (Square s = 0; s < 64; ++s)
    if (board[s] != NO_PIECE) {
      byColour[colour_of(board[s])] |= square_bb(s);
      byType[type_of(board[s])] |= square_bb(s);
    }
}

void Position::initState() {
  StateRecord* st = state;
  // All three keys are built from scratch here; doMove keeps them in step incrementally.
  st->key = st->pawnKey = st->materialKey = 0;
  for (Square s = 0; s < 64; ++s)
    if (board[s] != NO_PIECE) st->key ^= ZobristPiece[board[s]][s];
  if (sideToMove == BLACK) st->key ^= ZobristSide;
  st->key ^= ZobristCastling[st->castlingRights];

  // The en-passant square counts only when an enemy pawn stands beside the pawn.
  if (st->epSquare != SQ_NONE) {
    const Square ep = st->epSquare;
    const Piece capturer = board[ep] ^ 8;
    // ±8 is the same rank on the neighbouring file. This matches the test doMove uses, so the same
    // position reached by moves or set from FEN gets the same key and epSquare.
    const bool left = file_of(ep) > 0 && board[ep - 8] == capturer;
    const bool right = file_of(ep) < 7 && board[ep + 8] == capturer;
    if (left || right)
      st->key ^= ZobristEnPassant[ep];
    else
      st->epSquare = SQ_NONE;
  }

  for (int c = WHITE; c <= BLACK; ++c) {
    const Bitboard kings = pieces(c, KING);
    // 0 is only a fallback; parse_fen lets through exactly one king per side.
    st->kingSquare[c] = kings ? lsb(kings) : 0;
  }
  for (Bitboard pawns = byType[PAWN]; pawns;) {
    const Square s = pop_lsb(pawns);
    st->pawnKey ^= ZobristPiece[board[s]][s];
  }
  for (int c = WHITE; c <= BLACK; ++c)
    for (int t = PAWN; t <= KING; ++t) {
      const Piece p = make_piece(c, t);
      // For each piece kind the keys of indices 0 to n−1 are XORed, so the key depends only on
      // counts. Example: two white knights give indices 0 and 1, and doMove removes or adds the
      // key at the last index.
      for (int i = 0, n = popcount(pieces(c, t)); i < n; ++i) st->materialKey ^= ZobristPiece[p][i];
    }

  st->move = MOVE_NONE;
  st->captured = st->moved = NO_PIECE;
  // The opponent's men attacking the mover's king; kings are left out because a king cannot give
  // check.
  st->checkers = attackersToNoKing(sideToMove ^ 1, st->kingSquare[sideToMove]);
  // Clearing the flag makes updateCheckInfo compute instead of returning early.
  st->checkInfoValid = 0;
  updateCheckInfo();
}

// ---------------------------------------------------------------------------------------
// Attacks and check information

Bitboard Position::attackersToNoKing(int colour, Square s) const {
  const Bitboard own = byColour[colour];
  // Pawns that attack s stand where a pawn of the other colour placed on s would attack; queens
  // join both slider sets.
  Bitboard attackers = (PawnAttacks[colour ^ 1][s] & own & byType[PAWN]) | (KnightAttacks[s] & own & byType[KNIGHT]);
  const Bitboard queens = own & byType[QUEEN];
  const Bitboard rooks = (own & byType[ROOK]) | queens;
  const Bitboard bishops = (own & byType[BISHOP]) | queens;
  // The pseudo-attack test skips the occupancy lookup when no slider of that kind shares a line
  // with s.
  if (RookPseudoAttacks[s] & rooks) attackers |= rook_attacks(s, occupied()) & rooks;
  if (BishopPseudoAttacks[s] & bishops) attackers |= bishop_attacks(s, occupied()) & bishops;
  return attackers;
}

Bitboard Position::attackersTo(int colour, Square s) const {
  return attackersToNoKing(colour, s) | (KingAttacks[s] & pieces(colour, KING));
}

void Position::updateCheckInfo() {
  StateRecord* st = state;
  if (st->checkInfoValid) return;
  const int us = sideToMove, them = us ^ 1;
  const Bitboard occ = occupied();

  // After a null move no man has moved. The loop below covers both kings, so its sets do not
  // depend on the side to move and the previous record's sets still hold.
  if (st->afterNull) {
    st->pinned = (st - 1)->pinned;
    st->discoveredCheckers = (st - 1)->discoveredCheckers;
  } else {
    st->pinned = st->discoveredCheckers = 0;
    // A lone man between a king and an enemy slider: pinned when it is the king's own,
    // a discovered checker of the slider's side otherwise.
    for (int side = 0; side < 2; ++side) {
      const int king = side == 0 ? us : them;
      const int sliders = king ^ 1;
      const Square k = st->kingSquare[king];
      const Bitboard queens = pieces(sliders, QUEEN);
      Bitboard snipers = (RookPseudoAttacks[k] & (pieces(sliders, ROOK) | queens)) |
                         (BishopPseudoAttacks[k] & (pieces(sliders, BISHOP) | queens));
      while (snipers) {
        const Bitboard between = BetweenMask[pop_lsb(snipers)][k] & occ;
        // Exactly one man between slider and king: the king's own is pinned, any other is a
        // discovered checker.
        if (between && !more_than_one(between)) {
          if (between & byColour[king])
            st->pinned |= between;
          else
            st->discoveredCheckers |= between;
        }
      }
    }
  }

  const Square k = st->kingSquare[them];
  // Squares from which a man of the side to move would check the enemy king under the current
  // occupancy; doMove reads them from the old record to detect direct checks.
  st->checkSquares[PAWN] = PawnAttacks[them][k] & 0x7e7e7e7e7e7e7e7eULL;
  st->checkSquares[KNIGHT] = KnightAttacks[k];
  st->checkSquares[BISHOP] = bishop_attacks(k, occ);
  st->checkSquares[ROOK] = rook_attacks(k, occ);
  st->checkSquares[QUEEN] = st->checkSquares[BISHOP] | st->checkSquares[ROOK];
  st->checkInfoValid = 1;
}

// ---------------------------------------------------------------------------------------
// Making and unmaking moves

inline void Position::putPiece(Piece p, Square s) {
  board[s] = p;
  byColour[colour_of(p)] |= square_bb(s);
  byType[type_of(p)] |= square_bb(s);
}

inline void Position::removePiece(Piece p, Square s) {
  // Only the bitboards change, and board[] is left for the caller to overwrite or clear. The XOR
  // needs the piece to be there.
  byColour[colour_of(p)] ^= square_bb(s);
  byType[type_of(p)] ^= square_bb(s);
}

inline void Position::movePiece(Piece p, Square from, Square to) {
  const Bitboard fromTo = square_bb(from) | square_bb(to);
  // XOR toggles both squares, so the target must hold no man of that colour or type in the
  // bitboards.
  byColour[colour_of(p)] ^= fromTo;
  byType[type_of(p)] ^= fromTo;
  board[from] = NO_PIECE;
  board[to] = p;
}

void Position::doMove(Move m, bool givesCheck) {
  const Square from = move_from(m), to = move_to(m);
  const Piece piece = board[from], captured = board[to];
  const int us = sideToMove, them = us ^ 1;
  StateRecord* const old = state;
  StateRecord* const st = state + 1;

  // Only the fields laid out before checkers are copied. checkers and the fields after it are set
  // below or by updateCheckInfo.
  std::memcpy(static_cast<void*>(st), old, offsetof(StateRecord, checkers));
  // The old record keeps the move and the moved and captured pieces, which is where undoMove reads
  // them.
  old->move = m;
  old->moved = piece;
  old->captured = captured;
  ++nodes;
  ++ply;
  state = st;
  st->checkInfoValid = 0;
  st->afterNull = 0;

  st->key ^= move_key(piece, from, to);
  if (st->castlingRights) {
    // Each square's mask clears the rights that a move from or to it removes, so rights only ever
    // shrink.
    const int rights = st->castlingRights & CASTLING_MASK[from] & CASTLING_MASK[to];
    st->key ^= ZobristCastling[st->castlingRights] ^ ZobristCastling[rights];
    st->castlingRights = rights;
  }
  // The old en-passant key is removed unconditionally; a new one is added below only when a double
  // step sets it.
  st->key ^= ZobristEnPassant[old->epSquare];
  st->epSquare = SQ_NONE;
  ++st->rule50;

  if (m & MOVE_EN_PASSANT) {
    // The stored en-passant square holds the pawn to be captured, not the target square.
    const Square capSq = old->epSquare;
    const Piece pawn = board[capSq];
    removePiece(pawn, capSq);
    board[capSq] = NO_PIECE;
    // The count after removal equals the removed pawn's key index; e.g. three pawns hold indices 0
    // to 2, and index 2 is XORed out.
    st->materialKey ^= ZobristPiece[pawn][popcount(pieces(them, PAWN))];
    st->key ^= ZobristPiece[pawn][capSq];
    // The pawn key loses the captured pawn and moves the capturing pawn from its origin to its
    // target.
    st->pawnKey ^= ZobristPiece[pawn][capSq] ^ ZobristPiece[piece][from] ^ ZobristPiece[piece][to];
    movePiece(piece, from, to);
    st->rule50 = 0;
  } else if (m & MOVE_CASTLING) {
    movePiece(piece, from, to);
    const int rank = rank_of(from);
    const bool kingside = file_of(to) == 6;
    // The rook goes from the h-file to the f-file kingside, and from the a-file to the d-file
    // queenside, on the king's rank.
    const Square rookFrom = make_square(kingside ? 7 : 0, rank), rookTo = make_square(kingside ? 5 : 3, rank);
    movePiece(board[rookFrom], rookFrom, rookTo);
  } else {
    if (captured) {
      removePiece(captured, to);
      // Example: with two black knights holding indices 0 and 1, one remains after removal, so
      // index 1 is XORed out.
      st->materialKey ^= ZobristPiece[captured][popcount(pieces(them, type_of(captured)))];
      st->key ^= ZobristPiece[captured][to];
      if (type_of(captured) == PAWN) st->pawnKey ^= ZobristPiece[captured][to];
      st->rule50 = 0;
    }
    movePiece(piece, from, to);
    if (type_of(piece) == PAWN) {
      st->rule50 = 0;
      st->pawnKey ^= ZobristPiece[piece][from];
      if (m & MOVE_PROMOTION) {
        const int type = move_promotion_type(m);
        const Piece promoted = make_piece(us, type);
        board[to] = promoted;
        byType[PAWN] ^= square_bb(to);
        byType[type] ^= square_bb(to);
        // The new piece's index is its count after adding minus one; the pawn's index is the pawn
        // count after its removal.
        st->materialKey ^= ZobristPiece[promoted][popcount(pieces(us, type)) - 1] ^
                           ZobristPiece[piece][popcount(pieces(us, PAWN))];
        // For any type but a queen, the key swaps a queen's term on the target for the chosen
        // piece's term; a queen promotion adds nothing here.
        if (type != QUEEN) st->key ^= ZobristPiece[make_piece(us, QUEEN)][to] ^ ZobristPiece[promoted][to];
      } else {
        st->pawnKey ^= ZobristPiece[piece][to];
        // A double step changes the square index by 2. The en-passant square is set only with an
        // enemy pawn beside the target, as initState requires.
        if (to - from == 2 || from - to == 2) {
          const Piece enemyPawn = make_piece(them, PAWN);
          if ((file_of(to) > 0 && board[to - 8] == enemyPawn) || (file_of(to) < 7 && board[to + 8] == enemyPawn)) {
            st->epSquare = to;
            st->key ^= ZobristEnPassant[to];
          }
        }
      }
    }
  }

  if (type_of(piece) == KING) st->kingSquare[us] = to;
  sideToMove = them;

  st->checkers = 0;
  if (givesCheck) {
    const Square enemyKing = st->kingSquare[them];
    // Special moves recompute all checkers from the board.
    if (m & MOVE_SPECIAL_MASK) {
      st->checkers = attackersToNoKing(us, enemyKing);
    } else {
      // A direct check means the moved type lands on one of the old record's check squares; this
      // needs updateCheckInfo to have run on the old record.
      if (old->checkSquares[type_of(piece)] & square_bb(to)) st->checkers = square_bb(to);
      if (old->discoveredCheckers & square_bb(from)) {
        // Any slider behind the man that moved away; a rook or bishop can uncover either kind of line.
        const Bitboard queens = pieces(us, QUEEN);
        st->checkers |= rook_attacks(enemyKing, occupied()) & (pieces(us, ROOK) | queens);
        st->checkers |= bishop_attacks(enemyKing, occupied()) & (pieces(us, BISHOP) | queens);
      }
    }
  }
}

void Position::undoMove() {
  // Popping first makes the current record the one holding the move, moved and captured pieces.
  --state;
  sideToMove ^= 1;
  --ply;
  const StateRecord* st = state;
  const Move m = st->move;
  const Square from = move_from(m), to = move_to(m);
  const Piece moved = st->moved, captured = st->captured;
  const int us = sideToMove, them = us ^ 1;
  const Bitboard fromTo = square_bb(from) | square_bb(to);

  board[from] = moved;
  board[to] = captured;
  // The toggle moves the moved type back from the target to the origin. For a promotion it leaves
  // a pawn bit on the target, which the promotion branch clears along with the promoted type.
  byType[type_of(moved)] ^= fromTo;
  byColour[us] ^= fromTo;
  if (captured) {
    byType[type_of(captured)] ^= square_bb(to);
    byColour[them] ^= square_bb(to);
  }
  if (m & MOVE_EN_PASSANT) {
    // For en passant the captured field is empty. The pawn returns to the restored record's
    // epSquare, which is the pawn's own square.
    putPiece(make_piece(them, PAWN), st->epSquare);
  } else if (m & MOVE_CASTLING) {
    const int rank = rank_of(from);
    const bool kingside = file_of(to) == 6;
    const Square rookFrom = make_square(kingside ? 7 : 0, rank), rookTo = make_square(kingside ? 5 : 3, rank);
    movePiece(board[rookTo], rookTo, rookFrom);
  } else if (m & MOVE_PROMOTION) {
    byType[PAWN] ^= square_bb(to);
    byType[move_promotion_type(m)] ^= square_bb(to);
  }
}

void Position::doNullMove() {
  StateRecord* const old = state;
  StateRecord* const st = state + 1;
  // The same prefix copy as doMove; the board is unchanged, so only side, key and en-passant data
  // differ.
  std::memcpy(static_cast<void*>(st), old, offsetof(StateRecord, checkers));
  old->move = MOVE_NULL;
  old->captured = old->moved = NO_PIECE;
  ++nodes;
  ++ply;
  state = st;
  st->checkInfoValid = 0;
  st->afterNull = 1;
  st->epSquare = SQ_NONE;
  // The key loses the old en-passant term and flips the side to move.
  st->key ^= ZobristEnPassant[old->epSquare] ^ ZobristSide;
  ++st->rule50;
  sideToMove ^= 1;
  st->checkers = 0;
}

void Position::undoNullMove() {
  // The flag is cleared on the record being left before popping.
  state->afterNull = 0;
  --state;
  sideToMove ^= 1;
  --ply;
}

}  // namespace zelto
