/*
 * Fills move lists by running a MovePicker to its end and keeping the moves that pass a predicate
 * and isLegal. Each filler first calls updateCheckInfo and picks the list kind from whether the
 * side is in check. Membership comes from the predicate alone; the picker and history tables only
 * set the order. gen_captures also appends the under-promotions that the captures-only stages
 * leave out.
 */
#include "chess/move_list.h"

#include "chess/move_picker.h"
#include "platform/console.h"

namespace zelto {

namespace {

// keep runs before isLegal, so only the wanted moves pay for the legality test. The loop stops
// once out reaches outEnd.
template <class Keep>
Move* fill(Position& pos, const HistoryTables& history, int listIndex, const Move* killers, Move* out,
           Move* outEnd, Keep keep) {
  MovePicker picker(pos, listIndex, DEFAULT_TT_MOVE, killers, history, 0);
  for (Move m; (m = picker.nextMove()) != MOVE_NONE && out < outEnd;)
    if (keep(m) && pos.isLegal(m)) *out++ = m;
  return out;
}

int list_for(const Position& pos) { return pos.inCheck() ? LIST_EVASIONS : LIST_NORMAL; }

bool is_pawn_move(const Position& pos, Move m) { return type_of(pos.board[move_from(m)]) == PAWN; }

void report(const char* line) {
#ifndef ZELTO_LOGGING
  platform::write_lines(line);
#else
  (void)line;
#endif
}

}  // namespace

Move* gen_captures(Position& pos, const HistoryTables& history, Move* out, Move* outEnd) {
  pos.updateCheckInfo();
  const bool inCheck = pos.inCheck();
  Move* const first = out;
  out = fill(pos, history, inCheck ? LIST_EVASIONS : LIST_CAPTURES, DEFAULT_KILLERS, out, outEnd,
             [](Move m) { return (m & MOVE_CAPTURE) != 0; });
  // The captures-only stages make queens alone; the other promotions follow all captures.
  if (!inCheck) {
    // last is fixed, so the copies appended below are never expanded again.
    Move* const last = out;
    for (const Move* p = first; p < last; ++p) {
      if (!(*p & MOVE_PROMOTION)) continue;
      // base drops the promotion-piece bits and whatever MOVE_ID_MASK clears. type − KNIGHT then
      // gives 0, 1 and 2 for knight, bishop and rook, the codes the picker uses. These copies skip
      // isLegal: they share from and to with the queen promotion that already passed it, and
      // legality does not depend on the piece chosen.
      const Move base = *p & MOVE_ID_MASK & ~Move{0x30000};
      for (int type = KNIGHT; type <= ROOK && out < outEnd; ++type)
        *out++ = base | (static_cast<Move>(type - KNIGHT) << 16);
    }
  }
  return out;
}

Move* gen_quiets(Position& pos, const HistoryTables& history, Move* out, Move* outEnd) {
  pos.updateCheckInfo();
  // The normal stages do not answer a check: the list then comes from the evasions.
  if (pos.inCheck()) report("ERROR in gen_quiets: pos.inCheck() is true\n");
  // In check, list_for picks the evasions, so the list is still complete after the error is
  // reported.
  return fill(pos, history, list_for(pos), DEFAULT_KILLERS, out, outEnd,
              [](Move m) { return !(m & (MOVE_EN_PASSANT | MOVE_PROMOTION | MOVE_CAPTURE)); });
}

Move* gen_pawn_quiets(Position& pos, const HistoryTables& history, Move* out, Move* outEnd) {
  pos.updateCheckInfo();
  return fill(pos, history, list_for(pos), DEFAULT_KILLERS, out, outEnd,
              [&pos](Move m) { return !(m & MOVE_CAPTURE) && is_pawn_move(pos, m); });
}

Move* gen_piece_quiets(Position& pos, const HistoryTables& history, Move* out, Move* outEnd) {
  pos.updateCheckInfo();
  return fill(pos, history, list_for(pos), DEFAULT_KILLERS, out, outEnd,
              [&pos](Move m) { return !(m & MOVE_CAPTURE) && !is_pawn_move(pos, m); });
}

Move* gen_legal_evasions(Position& pos, const HistoryTables& history, Move* out, Move* outEnd) {
  pos.updateCheckInfo();
  // The evasion stages out of check would make king moves only: the list then comes from the normal stages.
  if (!pos.inCheck()) report("ERROR in gen_legal_evasions: not in check\n");
  return fill(pos, history, list_for(pos), DEFAULT_KILLERS, out, outEnd, [](Move) { return true; });
}

Move* legal_moves(Position& pos, const HistoryTables& history, const Move* killers, Move* out, Move* outEnd) {
  pos.updateCheckInfo();
  return fill(pos, history, list_for(pos), killers, out, outEnd, [](Move) { return true; });
}

}  // namespace zelto
