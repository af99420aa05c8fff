#include "syzygy/tbprobe.h"

#include <algorithm>
#include <cstdio>

#include "chess/bitboard.h"
#include "chess/move_list.h"
#include "chess/move_picker.h"
#include "chess/zobrist.h"
#include "platform/console.h"
#include "search/searcher.h"

namespace zelto {

namespace {

constexpr char MATERIAL_LETTERS[] = "KQRBNP";
constexpr int MATERIAL_TYPES[] = {KING, QUEEN, ROOK, BISHOP, KNIGHT, PAWN};

// How a position meets a table: colours exchanged (flip), and which stored side to
// move it reads.
struct Orientation {
  int colourFlip;  // XOR on piece codes
  int squareFlip;  // XOR on Syzygy squares (tables with pawns only)
  int side;
};

Orientation orientation_of(const Position& pos, const TBEntry& e) {
  const bool blackToMove = pos.sideToMove == BLACK;
  // A symmetric table is read from white's side.
  const bool flip = e.symmetric ? blackToMove : pos.state->materialKey != e.key;
  const int side = e.symmetric ? 0 : (flip ? !blackToMove : blackToMove);
  return {flip ? 8 : 0, flip && e.hasPawns ? 0x38 : 0, side};
}

// Squares of the men of the codes pieces[from..men) in table order; false when the
// board does not hold the table's material.
bool gather(const Position& pos, const std::uint8_t* pieces, int from, int men, const Orientation& o, int* squares) {
  for (int i = from; i < men;) {
    const int code = pieces[i] ^ o.colourFlip;
    Bitboard bb = pos.pieces(colour_of(code), type_of(code));
    if (!bb) return false;
    do {
      if (i >= men) return false;
      squares[i++] = tb_square(pop_lsb(bb)) ^ o.squareFlip;
    } while (bb);
  }
  return true;
}

// Pawn tables: gathers the leading pawns and returns the file of the part that holds
// the position, -1 when the board does not hold the table's pawns.
int leading_file(const Position& pos, const TBEntry& e, const std::uint8_t* pieces, const Orientation& o,
                 int* squares) {
  return gather(pos, pieces, 0, e.pawns[0], o, squares) ? tb_pawn_file(e.pawns[0], squares) : -1;
}

// The value a part stores for the position, -1 when it cannot be read (a side to move
// that the file does not store included).
int read_part(const Position& pos, const TBEntry& e, const TBPart& part, const Orientation& o, int* squares) {
  if (!part.decoder || !gather(pos, part.pieces, e.hasPawns ? e.pawns[0] : 0, e.men, o, squares)) return -1;
  const std::uint64_t index = e.hasPawns ? tb_index_pawns(e.men, e.pawns, squares, part.groups, part.factors)
                                         : tb_index_pieces(e.men, e.encodingType, squares, part.groups, part.factors);
  return tb_decode(*part.decoder, index);
}

// Root moves by score, highest first; stable and without allocation.
void sort_root_moves(std::vector<RootMove>& moves) {
  for (std::size_t i = 1; i < moves.size(); ++i)
    for (std::size_t j = i; j > 0 && moves[j - 1].score < moves[j].score; --j) std::swap(moves[j - 1], moves[j]);
}

// Whether any position since the last zeroing move repeats one four or more plies earlier.
bool has_repeated(const Position& pos) {
  for (const StateRecord* st = pos.state;; --st) {
    const int e = std::min(st->rule50, static_cast<int>(st - pos.stateBase));
    if (e < 4) return false;
    for (int i = 4; i <= e; i += 2)
      if ((st - i)->key == st->key) return true;
  }
}

// A FEN may put pawns on the first or last rank; no table indexes them.
bool tb_position_usable(const Position& pos) { return !(pos.byType[PAWN] & (RANK_1 | RANK_8)); }

}  // namespace

std::string tb_material_string(const Position& pos, bool flip) {
  std::string text;
  for (int side = 0; side < 2; ++side) {
    const int colour = side ^ static_cast<int>(flip);
    if (side == 1) text += 'v';
    for (int t = 0; t < 6; ++t) text.append(popcount(pos.pieces(colour, MATERIAL_TYPES[t])), MATERIAL_LETTERS[t]);
  }
  return text;
}

Key tb_material_key(const Position& pos, bool flip) {
  Key key = 0;
  for (int colour = WHITE; colour <= BLACK; ++colour)
    for (int type = PAWN; type <= KING; ++type) {
      const Piece keyed = make_piece(flip ? colour ^ 1 : colour, type);
      for (int i = 0, n = popcount(pos.pieces(colour, type)); i < n; ++i) key ^= ZobristPiece[keyed][i];
    }
  return key;
}

int tb_probe_wdl_table(const Position& pos, int* success) {
  if (pos.occupied() == pos.byType[KING]) return 0;
  TBHashEntry* slot = tb_find(pos.state->materialKey);
  if (!slot || !tb_position_usable(pos)) {
    *success = 0;
    return 0;
  }
  TBEntry& e = *slot->entry;
  if (e.ready.load(std::memory_order_acquire) != TB_READY) {
    std::lock_guard lock(TBMutex);
    if (e.ready.load(std::memory_order_relaxed) == TB_UNLOADED) {
      if (tb_init_wdl(e, tb_material_string(pos, pos.state->materialKey != e.key))) {
        e.ready.store(TB_READY, std::memory_order_release);
      } else {
        e.ready.store(TB_DISABLED, std::memory_order_release);
        slot->key.store(0, std::memory_order_relaxed);
      }
    }
    if (e.ready.load(std::memory_order_relaxed) != TB_READY) {
      *success = 0;
      return 0;
    }
  }

  const Orientation o = orientation_of(pos, e);
  int squares[TB_PIECES];
  int value = -1;
  if (e.hasPawns) {
    const auto& entry = static_cast<const TBPawnEntry&>(e);
    const int file = leading_file(pos, e, entry.file[0][0].pieces, o, squares);
    if (file >= 0) value = read_part(pos, e, entry.file[file][o.side], o, squares);
  } else {
    value = read_part(pos, e, static_cast<const TBPieceEntry&>(e).side[o.side], o, squares);
  }
  if (value < 0 || value > 4) {
    *success = 0;
    return 0;
  }
  return value - 2;
}

int tb_probe_dtz_table(const Position& pos, int wdl, int* success) {
  const Key key = pos.state->materialKey;
  if (TBDtzCache[0].key != key && TBDtzCache[0].swappedKey != key) {
    int i = 1;
    while (i < TB_DTZ_SLOTS && TBDtzCache[i].key != key && TBDtzCache[i].swappedKey != key) ++i;
    if (i < TB_DTZ_SLOTS) {
      // Most recently used first.
      TBDtzCacheSlot hit = std::move(TBDtzCache[i]);
      for (; i > 0; --i) TBDtzCache[i] = std::move(TBDtzCache[i - 1]);
      TBDtzCache[0] = std::move(hit);
    } else {
      const TBHashEntry* found = tb_find(key);
      if (!found) {
        *success = 0;
        return 0;
      }
      const TBEntry& wdlEntry = *found->entry;
      TBDtzCache[TB_DTZ_SLOTS - 1] = TBDtzCacheSlot{};
      for (i = TB_DTZ_SLOTS - 1; i > 0; --i) TBDtzCache[i] = std::move(TBDtzCache[i - 1]);
      const bool flip = key != wdlEntry.key;
      // A table that fails to load keeps its slot without entry: later root probes of the
      // material fail at once instead of opening the file again.
      tb_load_dtz(tb_material_string(pos, flip), wdlEntry.key, flip ? key : tb_material_key(pos, true));
    }
  }

  const TBDtzEntry* e = TBDtzCache[0].entry.get();
  if (!e || !tb_position_usable(pos)) {
    *success = 0;
    return 0;
  }
  const Orientation o = orientation_of(pos, *e);
  int squares[TB_PIECES];
  const int file = e->hasPawns ? leading_file(pos, *e, e->file[0].pieces, o, squares) : 0;
  if (file < 0) {
    *success = 0;
    return 0;
  }
  // The file stores one side to move; a symmetric pawnless table serves both.
  if ((e->flags[file] & 1) != o.side && (e->hasPawns || !e->symmetric)) {
    *success = -1;
    return 0;
  }
  int value = read_part(pos, *e, e->file[file], o, squares);
  if (value >= 0 && (e->flags[file] & 2)) {
    const int slot = WDL_MAP_SLOT[wdl + 2];
    value = value < e->mapLength[file][slot] ? e->map[e->mapOffset[file][slot] + value] : -1;
  }
  if (value < 0) {
    *success = 0;
    return 0;
  }
  if (!(e->flags[file] & DTZ_PLY_FLAG[wdl + 2]) || (wdl & 1)) value *= 2;
  return value;
}

int probe_captures(Position& pos, const HistoryTables& history, int alpha, int beta, int* success) {
  Move moves[MAX_MOVES];
  const Move* end = gen_captures(pos, history, moves, moves + MAX_MOVES);
  for (const Move* m = moves; m < end; ++m) {
    pos.doMove(*m, pos.givesCheck(*m));
    const int v = -probe_captures(pos, history, -beta, -alpha, success);
    pos.undoMove();
    if (*success == 0) return 0;
    if (v > alpha) {
      if (v >= beta) return v;
      alpha = v;
    }
  }
  const int v = tb_probe_wdl_table(pos, success);
  return std::max(alpha, v);
}

int probe_wdl(Position& pos, const HistoryTables& history, int* success) {
  *success = 1;
  int bestCapture = -3, bestEnPassant = -3;
  Move moves[MAX_MOVES];
  const Move* end = gen_captures(pos, history, moves, moves + MAX_MOVES);
  bool onlyEnPassant = true;
  for (const Move* m = moves; m < end; ++m) {
    onlyEnPassant &= (*m & MOVE_EN_PASSANT) != 0;
    pos.doMove(*m, pos.givesCheck(*m));
    const int v = -probe_captures(pos, history, -2, -bestCapture, success);
    pos.undoMove();
    if (*success == 0) return 0;
    if (v > bestCapture) {
      if (v == 2) {
        *success = 2;
        return 2;
      }
      if (*m & MOVE_EN_PASSANT)
        bestEnPassant = std::max(bestEnPassant, v);
      else
        bestCapture = v;
    }
  }

  const int v = tb_probe_wdl_table(pos, success);
  if (*success == 0) return 0;

  // The tables know nothing of en passant: a capture better than the stored value wins.
  if (bestEnPassant > bestCapture) {
    if (bestEnPassant > v) {
      *success = 2;
      return bestEnPassant;
    }
    if (bestEnPassant == v) {
      *success = bestEnPassant > 0 ? 2 : 1;
      return bestEnPassant;
    }
  } else if (bestCapture >= v) {
    *success = bestCapture > 0 ? 2 : 1;
    return bestCapture;
  }

  // A stored stalemate is no stalemate when en passant is the only legal move. In check
  // the stored value already counts the other evasions (without them it would be mate).
  if (bestEnPassant >= -2 && v == 0 && onlyEnPassant && !pos.inCheck()) {
    const Move* quietEnd = gen_quiets(pos, history, moves, moves + MAX_MOVES);
    if (quietEnd == moves) {
      *success = 2;
      return bestEnPassant;
    }
  }
  return v;
}

int probe_dtz(Position& pos, const HistoryTables& history, int* success) {
  const int wdl = probe_wdl(pos, history, success);
  if (*success == 0 || wdl == 0) return 0;
  if (*success == 2) return WDL_DTZ_BASE[wdl + 2];

  Move moves[MAX_MOVES];
  if (wdl > 0) {
    // A pawn move that keeps the win zeroes the counter at once.
    const Move* end = gen_pawn_quiets(pos, history, moves, moves + MAX_MOVES);
    for (const Move* m = moves; m < end; ++m) {
      pos.doMove(*m, pos.givesCheck(*m));
      const int v = -probe_wdl(pos, history, success);
      pos.undoMove();
      if (*success == 0) return 0;
      if (v == wdl) return WDL_DTZ_BASE[wdl + 2];
    }
  }

  const int dtz = tb_probe_dtz_table(pos, wdl, success);
  if (*success >= 0) return WDL_DTZ_BASE[wdl + 2] + (wdl > 0 ? dtz : -dtz);

  // The table holds the other side to move: one ply of search over the piece moves.
  int best = wdl > 0 ? 0x7fffffff : WDL_DTZ_BASE[wdl + 2];
  const Move* end = gen_piece_quiets(pos, history, moves, moves + MAX_MOVES);
  for (const Move* m = moves; m < end; ++m) {
    if (*m & MOVE_CAPTURE) platform::write_lines("ERROR in probe_dtz: move is a capture\n");
    if (type_of(pos.pieceOn(move_from(*m))) == PAWN) platform::write_lines("ERROR in probe_dtz: move is a pawnmove\n");
    pos.doMove(*m, pos.givesCheck(*m));
    const int v = -probe_dtz(pos, history, success);
    pos.undoMove();
    if (*success == 0) return 0;
    if (wdl > 0) {
      if (v > 0 && v + 1 < best) best = v + 1;
    } else {
      best = std::min(best, v - 1);
    }
  }
  return best;
}

bool root_probe(int lines, Position& pos, Searcher& searcher, int& tbScore) {
  int success;
  const int dtz = probe_dtz(pos, searcher, &success);
  if (!success) return false;

  Move evasions[MAX_MOVES];
  pos.updateCheckInfo();
  for (RootMove& rm : searcher.rootMoves) {
    pos.doMove(rm.move, pos.givesCheck(rm.move));
    int v;
    if (pos.inCheck() && dtz > 0 && gen_legal_evasions(pos, searcher, evasions, evasions + MAX_MOVES) == evasions) {
      v = 1;  // mate
    } else if (pos.state->rule50 != 0) {
      v = -probe_dtz(pos, searcher, &success);
      v += v > 0 ? 1 : v < 0 ? -1 : 0;
    } else {
      v = WDL_DTZ_BASE[-probe_wdl(pos, searcher, &success) + 2];
    }
    pos.undoMove();
    if (!success) return false;
    rm.score = v;
    // A loss mirrors a win: it stays a tablebase score, never one of a mate.
    rm.tbScore = v == 0 ? 0 : v > 0 ? 31807 - v : -31807 - v;
  }
  sort_root_moves(searcher.rootMoves);

  const int r = std::min(pos.state->rule50, 100);
  if (dtz > 0)
    tbScore = r + dtz <= 100 ? 31807 : dtz <= 100 ? ((200 - r - dtz) * 100) / 200 : 2;
  else if (dtz < 0)
    tbScore = r - dtz <= 100 ? -31807 : dtz >= -100 ? ((r - dtz - 200) * 100) / 200 : -2;
  else
    tbScore = 0;

  std::vector<RootMove>& moves = searcher.rootMoves;
  std::size_t kept = 0;
  const auto keep = [&](std::size_t i) { moves[kept++] = moves[i]; };
  const std::size_t wanted = static_cast<std::size_t>(std::max(lines, 0));
  if (dtz > 0) {
    int best = 32000;
    for (const RootMove& rm : moves)
      if (rm.score > 0 && rm.score < best) best = rm.score;
    // Without repetitions every move that stays within the 50-move budget may be tried.
    const int limit = !has_repeated(pos) && best + r <= 99 ? 99 - r : best;
    for (std::size_t i = 0; i < moves.size(); ++i)
      if ((moves[i].score >= 1 && moves[i].score <= limit) || kept < wanted) keep(i);
  } else {
    int best = 0;
    for (const RootMove& rm : moves) best = std::min(best, rm.score);
    // A loss far from the 50-move rule keeps every move.
    if (dtz < 0 && r - 2 * best < 100) return true;
    int last = dtz < 0 ? best : 0;
    for (std::size_t i = 0; i < moves.size(); ++i)
      if (moves[i].score == last || kept < wanted) {
        last = moves[i].score;
        keep(i);
      }
  }
  moves.resize(kept);
  return true;
}

bool root_probe_wdl(int lines, Position& pos, Searcher& searcher, int& tbScore) {
  int success;
  const int wdl = probe_wdl(pos, searcher, &success);
  if (!success) return false;
  tbScore = WDL_SCORE[wdl + 2];

  int best = -2;
  pos.updateCheckInfo();
  for (RootMove& rm : searcher.rootMoves) {
    pos.doMove(rm.move, pos.givesCheck(rm.move));
    const int v = -probe_wdl(pos, searcher, &success);
    pos.undoMove();
    if (!success) return false;
    rm.score = v;
    rm.tbScore = WDL_SCORE[v + 2];
    best = std::max(best, v);
  }
  sort_root_moves(searcher.rootMoves);

  std::vector<RootMove>& moves = searcher.rootMoves;
  std::size_t kept = 0;
  const std::size_t wanted = static_cast<std::size_t>(std::max(lines, 0));
  for (std::size_t i = 0; i < moves.size(); ++i)
    if (moves[i].score == best || kept < wanted) moves[kept++] = moves[i];
  moves.resize(kept);
  return true;
}

std::string tb_probe_report(Position& pos, Searcher& searcher) {
  char text[160];
  int success = 0;
  const int wdl = probe_wdl(pos, searcher, &success);
  const int wdlSuccess = success;
  const int dtz = probe_dtz(pos, searcher, &success);
  const int dtzSuccess = success;

  // Root moves left from an earlier search may belong to another position.
  Move moves[MAX_MOVES];
  const Move* end = legal_moves(pos, searcher, DEFAULT_KILLERS, moves, moves + MAX_MOVES);
  searcher.rootMoves.clear();
  for (const Move* m = moves; m < end; ++m) {
    RootMove rm;
    rm.move = *m;
    searcher.rootMoves.push_back(rm);
  }
  int dtzScore = 0, wdlScore = 0;
  const bool dtzRoot = root_probe(1, pos, searcher, dtzScore);
  const bool wdlRoot = root_probe_wdl(1, pos, searcher, wdlScore);
  std::snprintf(text, sizeof text,
                "probe_wdl=%d, success=%d\nprobe_dtz=%d, success=%d\nroot_probe=%d, TBScore=%d\n"
                "root_probe_wdl=%d, TBScore=%d\n",
                wdl, wdlSuccess, dtz, dtzSuccess, dtzRoot ? 1 : 0, dtzScore, wdlRoot ? 1 : 0, wdlScore);
  return text;
}

}  // namespace zelto
