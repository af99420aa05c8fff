#pragma once
// Move ordering: the ordering and statistics tables, the scores of each kind of move list,
// and picking the best remaining move. Scores compare as unsigned numbers, so the small
// negative scores of safe captures and killers come before every positive one.

#include <cstdint>

#include "nativeengine/ply_record.h"

namespace zeltomax {

// Ordering value of quiet moves by PieceCode and to-square: 2048 for a new game, moved toward
// 65024 by cut-offs. Written and read by the searching thread.
extern std::uint32_t QuietOrderTable[PIECE_CODES][64];
// Statistics of quiet cut-off moves by PieceCode and from-to pair, kept while a request asks
// for them. Written by the searching thread; reported by the service thread.
extern std::uint32_t HistoryTable[PIECE_CODES][4096];

// Zeroes the HistoryTable.
void ClearHistory();

// Quiescence captures: MVV/LVA, one less when the capture lands elsewhere than the last move.
void ScoreQuiescenceCaptures(const PlyRecord* record, MoveListEntry* first, MoveListEntry* last);
// The same, then safe captures (exchange test) get -40 and MARK_SAFE_CAPTURE: all before the losing ones.
void ScoreCaptures(const PlyRecord* record, MoveListEntry* first, MoveListEntry* last);
// Captures of the checker by MVV/LVA (-40 when safe); other moves by QuietOrderTable + 0x100,
// plus 0x70000000 when safe. Also the quiet moves of a PV node, where no move lands on a checker.
void ScoreEvasions(const PlyRecord* record, MoveListEntry* first, MoveListEntry* last);
// Killers first (-40 and -41, with their marks), then QuietOrderTable + 0x100.
void ScoreQuiets(const PlyRecord* record, MoveListEntry* first, MoveListEntry* last);

// The record's highest-scored list entry (the first of equals), left in place; null when the list
// is empty.
MoveListEntry* BestListEntry(const PlyRecord* record);
// The highest-scored move of the record's list (the first of equals), removed from the list by
// moving the last entry into its place; 0 when the list is empty.
EngineMove PickBestMove(PlyRecord* record);

}  // namespace zeltomax
