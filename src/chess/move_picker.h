#pragma once
// The staged move picker: hands a node its moves one at a time, best first, generating
// them stage by stage so that a cut-off after the first moves saves the rest of the work.
// A stage list names the generator stages and, for each, a filter that accepts, rejects
// or defers every generated move; deferred moves come back at the end.

#include <array>
#include <cstdint>

#include "chess/history.h"
#include "chess/position.h"

namespace zelto {

// One (generator stage, filter stage) pair; a list ends with generator stage 0.
struct StagePair {
  std::int8_t generator;
  std::int8_t filter;
};

enum StageListIndex : int { LIST_NORMAL = 1, LIST_SHALLOW = 2, LIST_CAPTURES = 3, LIST_EVASIONS = 4 };

// Indexed by StageListIndex; entry 0 is unused.
extern const StagePair* const STAGE_LISTS[5];

// Signature bits per square: a move's signature is the AND of its two squares' rows.
extern const std::array<std::uint64_t, 64> TRIED_SQUARE_MASK;
// Capture ordering by [attacker row][type of the piece taken].
extern const std::int8_t CAPTURE_ORDER[8][8];

// The moves that carry both castling and good-exchange flags, by side.
inline constexpr Move CASTLING_MOVES[2][2] = {{0x843020, 0x841020}, {0x843727, 0x841727}};  // [side][short, long]
// Pushes worth trying in a shallow search: ranks 5 and 6, and the centre files' rank 4.
inline constexpr Bitboard SHALLOW_PUSH_MASK[2] = {0x3030303838303030ULL, 0x0c0c0c1c1c0c0c0cULL};

// The transposition-table move and killer record of pickers outside the search.
inline constexpr Move DEFAULT_TT_MOVE = MOVE_NONE;
extern const Move DEFAULT_KILLERS[3];

class MovePicker {
 public:
  // Moves of all stages share this buffer and the tried stack grows down from its top.
  // A stage starts where the deferred moves end, so the buffer holds at most the
  // pseudo-legal moves of the position (positions with the most moves have 218, none
  // of them illegal; their peak is 215 words) plus five stored moves, a sentinel and
  // six tried moves. Set-up refuses material that no game can reach.
  static constexpr int BUFFER_MOVES = 255;

  // killers: killer 0, killer 1 and the capture move that follows them in the caller's
  // record. historyIndex selects the main history (1 when the side to move is in check).
  // Position::updateCheckInfo must have run for the current record.
  MovePicker(const Position& position, int listIndex, Move ttMove, const Move* killers,
             const HistoryTables& history, int historyIndex, Bitboard bonusSquares = 0, bool noCaptures = false);
  MovePicker(const MovePicker&) = delete;
  MovePicker& operator=(const MovePicker&) = delete;

  // The next move that passes its stage's filter, MOVE_NONE when all are done.
  Move nextMove();
  // The move nextMove examines next within the current stage (its filter may still reject
  // it), MOVE_NONE when the stage has none left: a guess at what comes next, nothing more.
  Move upcoming() const { return cur < end ? *cur : MOVE_NONE; }
  void nextStage();
  bool filterMove(Move& m);

  void scoreCaptures();
  void scoreQuiets();
  void scoreEvasions();

  // Generator stages; each appends pseudo-legal moves of the side to move at `end`.
  Move stageCheckerCapture();
  void stageEvasions();
  void addBlocks(Bitboard target);
  void stageCaptures(Bitboard target);
  void stageQuietChecks();
  void stageShallowQuiets();
  void stageQuiets(Bitboard target);
  void addCastling();

  Move* bufferStart() { return moves; }

  Bitboard bonusSquares;  // captures landing here are tried a little earlier
  const Position& pos;
  const std::int32_t* mainHistory;
  const HistoryTables& history;
  Move ttMove;
  const Move* killers;
  int noCaptures;
  int listIndex;
  int genStage = 0;
  int filterStage = 0;
  const StagePair* stagePtr;
  Move* cur;
  Move* end;
  Move* deferredEnd;
  Move* triedTop;
  std::uint64_t triedSignature = 0;
  Bitboard movedUpSquares = 0;
  // Set when stage 8 starts: every square the enemy attacks, and those its sliders attack.
  Bitboard enemyAttacks = 0;
  Bitboard enemySliderAttacks = 0;

 private:
  bool tried(Move m) const;
  void pushTried(Move m);
  void defer(Move m) { *deferredEnd++ = m; }
  void startSortedStage() {
    *cur = 0x7fffffff;  // sentinel: the insertion sort needs no bounds test
    end = ++cur;
  }
  void appendUnique(Move m);
  bool repeatsQuietCheck(Move m) const;
  void findEnemyAttacks();
  bool keepsItsMan(Move m) const;

  // The last word holds MOVE_NONE: the floor of the tried stack.
  Move moves[BUFFER_MOVES + 1];
};

// Whether a capture (or any king move, en passant or already approved move) does not lose material.
bool is_good_capture(const Position& pos, Move m);

// Brings the window's moves from the threat's target square to the front, so the
// threatened man moves first; works on at most two squares per picker.
void move_to_front(MovePicker& picker, Move threat);

}  // namespace zelto
