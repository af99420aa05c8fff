#pragma once
// Internal to the search: the node kinds and their child entries, shared by the files of the
// search. Every node routine works on one PlyRecord whose move has been made and evaluated by
// its parent, takes its window from the parent record, and returns its score from its own side
// to move's view, or SEARCH_ABORTED. Child entries return the child's score from the parent's view.

#include <cstdint>

#include "nativeengine/ply_record.h"
#include "nativeengine/search_poll.h"

namespace zeltomax {

inline constexpr std::int32_t WORST_SCORE = -32767;  // mated, or an illegal move
inline constexpr std::int32_t MATE_BOUND = 28672;    // |score| at or above: a mate or tablebase result

// A node's best score at or below -28671 (a mate against its side) is raised by one, so a
// side mated in n moves scores -32767 + n.
constexpr std::int32_t MateAdjusted(std::int32_t score) { return score <= -(MATE_BOUND - 1) ? score + 1 : score; }

// Quiescence lines stop at this ply: a child this deep returns its static value.
inline constexpr int QUIESCENCE_PLY_CAP = 157;
// The main search's own ply limit: a child this deep gets no extension and goes to the
// quiescence search, so extensions can never carry a line past the cap above, nor the cap
// past the PlyStack, the key history and the move path.
inline constexpr int SEARCH_PLY_LIMIT = 128;
static_assert(SEARCH_PLY_LIMIT < QUIESCENCE_PLY_CAP && QUIESCENCE_PLY_CAP + 2 < PLIES_AFTER_ROOT);

// Window and best of a record: the service thread reads them while the search runs.
inline void SetWindow(PlyRecord* record, std::int32_t alpha, std::int32_t beta) {
  Publish(record->alpha, alpha);
  Publish(record->beta, beta);
}
inline void SetBest(PlyRecord* record, std::int32_t best) { Publish(record->best, best); }
inline void SetBestMove(PlyRecord* record, EngineMove move) { Publish(record->bestMove, move); }

// A depth held in a record's byte; depths are computed in int and clamped when stored.
inline std::int8_t DepthByte(int depth) { return static_cast<std::int8_t>(depth < -128 ? -128 : depth > 127 ? 127 : depth); }
inline void AddMoveCount(PlyRecord* record, int count) {
  const int value = record->moveCount + count;
  record->moveCount = static_cast<std::uint8_t>(value > 255 ? 255 : value);
}
// The record's move list starts empty, after its parent's.
inline MoveListEntry* ClearMoveList(PlyRecord* record) { return record->listEnd = record[-1].listEnd; }

// What making and evaluating a child found.
enum class ChildState { Aborted, Illegal, InCheck, NotInCheck };
// Makes `move` from `parent` into the next record and evaluates it; `move` takes the marks
// that making it added. A PV child gets its volatility reset first, so that its evaluation is
// a full one more often.
ChildState EnterChild(PlyRecord* parent, EngineMove& move, bool pvChild);

// The next move of the record's list while it carries the safe-capture mark; 0 (the move left
// in the list) once the best remaining one does not.
EngineMove PickSafeCapture(PlyRecord* record);

// The fifty-move rule and repetitions in the line and the game (no reversal rule, no ply-1
// exception): the draw test of the quiescence search.
bool DrawByRule(const PlyRecord* record);

// ---- Main search nodes (search_node.cpp)

std::int32_t PvNode(PlyRecord* record);
std::int32_t ZeroWindowNode(PlyRecord* record);
std::int32_t InCheckNode(PlyRecord* record);
// The zero-window node's moves from the hash move on, at the record's depth and window.
std::int32_t ZeroWindowMoveLoop(PlyRecord* record);

// The entries through which a node searches a child; each names its extensions, reduction and
// the node kind it leads to.
enum class Entry {
  ZeroWindowFirst,   // hash or IID move of a zero-window node: recapture or singular extension
  ZeroWindowLater,   // other moves of a zero-window node: recapture extension, late-move reduction
  ZeroWindowResearch,  // a reduced move that scored above alpha, at full depth
  Evasion,           // moves of an in-check node
  PvFirst,           // hash or IID move of a PV node: PV extensions, then the singular test
  PvResearch,        // first legal and re-searched moves of a PV node
  PvZeroWindow,      // later moves of a PV node, first with a zero window
  Exclusion,         // moves of the singular test
  ExclusionResearch,  // a reduced move of the singular test that scored above the bound
};
// Searches `move` from `parent` through `entry`: the child's score from the parent's view,
// WORST_SCORE (move marked MARK_ILLEGAL) for an illegal move, or SEARCH_ABORTED. Leaves the
// reduction it gave in parent->reduction.
std::int32_t SearchChild(PlyRecord* parent, EngineMove& move, Entry entry);

// ---- Pruning (search_pruning.cpp)

// S - ceil((96 * depth + 128) * (64 - c) / 64), c the node's move number in its parent (at
// most 32): a static value this far above alpha lets a shallow zero-window node stop.
std::int32_t StaticMarginValue(const PlyRecord* record, int depth);
// Whether the side to move has a knight, bishop, rook or queen (a null move is then safe to try).
bool HasPieces(const PlyRecord* record);
// Passes the move: the score from the record's view of the zero-window search (or quiescence)
// of the position with the other side to move, at a depth reduced by NullMoveBase and more
// for a large margin over alpha.
std::int32_t NullMoveSearch(PlyRecord* record);
// The singular test on a node whose hash move is being searched: 1 when no other move reaches
// `bound` + 1 at the node's depth - 8, 0 when one does, or SEARCH_ABORTED. The node's depth,
// window and flags are as before afterwards.
std::int32_t ExclusionSearch(PlyRecord* record, std::int32_t bound);

// ---- Quiescence (search_quiescence.cpp)

enum class Window { Full, Zero };
// The dispatch of a child not in check at depth 1 or less: its stand-pat value when that
// cannot beat the parent's alpha, else the hashed quiescence node. From the parent's view.
std::int32_t QuiescenceChild(PlyRecord* child, Window window);
// The hashed quiescence node (not in check), from its own view.
std::int32_t HashedQuiescence(PlyRecord* record, Window window);
// The quiescence node of a side in check, from its own view.
std::int32_t QuiescenceEvasion(PlyRecord* record, Window window);
// The tactical search (captures and quiet checks, zero window, depth 2 or more) on a node
// whose best starts at `standPat`. In exclusion mode it skips the hash move and the
// exclusion move and stores under the exclusion key; otherwise it probes the hash first.
enum class TacticalMode { Normal, Exclusion };
std::int32_t TacticalSearch(PlyRecord* record, std::int32_t standPat, TacticalMode mode);

}  // namespace zeltomax
