#pragma once
// Syzygy probes: the WDL and DTZ values of a position, resolving captures and en
// passant by a small search before a table is read, and the root filters that rank and
// prune the root moves.
//
// probe_wdl may run on every search thread at once; probe_dtz and the root filters run
// only at the root (and for "print") on one thread, since they use the DTZ cache.

#include <string>

#include "chess/history.h"
#include "chess/position.h"
#include "syzygy/tb_registry.h"

namespace zelto {

class Searcher;

// Indexed by WDL value + 2 (loss, blessed loss, draw, cursed win, win).
inline constexpr int WDL_SCORE[5] = {-31807, -2, 0, 2, 31807};
inline constexpr int WDL_DTZ_BASE[5] = {-1, -101, 0, 101, 1};
inline constexpr int WDL_MAP_SLOT[5] = {1, 3, 0, 2, 0};
inline constexpr int DTZ_PLY_FLAG[5] = {8, 0, 0, 0, 4};

// "KRPvKR": each side's men as K, Q, R, B, N, P, white first unless flip.
std::string tb_material_string(const Position& pos, bool flip);
// Material key of that text, white's men keyed as white unless flip.
Key tb_material_key(const Position& pos, bool flip);

// The stored WDL value of the position (no captures resolved); success 0 when no table.
int tb_probe_wdl_table(const Position& pos, int* success);
// The stored DTZ value for a position of WDL value wdl; success 0 when no table, -1
// when the table stores the other side to move.
int tb_probe_dtz_table(const Position& pos, int wdl, int* success);

// Alpha-beta over captures only, in WDL values, ending in the table value.
int probe_captures(Position& pos, const HistoryTables& history, int alpha, int beta, int* success);
// WDL value of the position; success 0 no information, 1 from the table, 2 decided by a
// capture or en passant. The history tables only order the moves.
int probe_wdl(Position& pos, const HistoryTables& history, int* success);
// Distance to zeroing in plies, signed as the WDL value (beyond 100 for the results the
// 50-move rule spoils); success 0 no information.
int probe_dtz(Position& pos, const HistoryTables& history, int* success);

// Root filters over searcher.rootMoves, keeping at least `lines` moves (MultiPV). On true
// the root's tablebase score is in tbScore and the root moves are rescored, sorted by
// score (highest first) and cut to the moves worth searching; on false their order and
// number are kept.
bool root_probe(int lines, Position& pos, Searcher& searcher, int& tbScore);
bool root_probe_wdl(int lines, Position& pos, Searcher& searcher, int& tbScore);

// The four probe lines of the debug command "print": probe_wdl, probe_dtz, then the two
// root filters with one PV line over a fresh list of the position's legal moves.
std::string tb_probe_report(Position& pos, Searcher& searcher);

}  // namespace zelto
