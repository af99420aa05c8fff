/*
 * Enumerates or samples the legal positions of a class on a real board, handing each to the caller
 * both as a class position (squares in the class's own slot order) and as the board itself.
 * ForEachPosition fills the slots by depth-first recursion on one shared board, clearing each
 * square again on return. ForEachPositionParallel runs it once per square of the first-named king,
 * handing squares out through an atomic counter. RandomPosition instead draws every square at
 * random and retries until the board is legal.
 */
#include "class_positions.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace nalimov {

namespace {

// The en-passant squares a position could carry: behind each pawn of the side not to move
// that stands where a double step from its start ends.
std::vector<int> EnPassantCandidates(const Board& b) {
  std::vector<int> squares;
  // The pawns sought belong to the side that just moved: a white pawn on rank 4 (squares 24-31) or
  // a black one on rank 5 (32-39); e.g. a white pawn on 28 yields 20, the square it crossed.
  const int them = 1 - b.stm;
  const int rank = them == WHITE ? 3 : 4;
  for (int f = 0; f < 8; ++f) {
    const int s = rank * 8 + f;
    if (b.sq[s] == MakeMan(them, PAWN)) squares.push_back(them == WHITE ? s - 8 : s + 8);
  }
  return squares;
}

}  // namespace

void ForEachPosition(const std::string& className, int side, bool swap, const PositionVisitor& visit, int kingFrom,
                     int kingTo, int stride) {
  const ClassMen men = SplitClassName(className);
  ClassPosition pos;
  pos.swap = swap;
  pos.men[0].assign(men.side[0].size(), 0);
  pos.men[1].assign(men.side[1].size(), 0);
  const int firstColour = swap ? BLACK : WHITE;
  std::vector<int*> slots = {&pos.king[0], &pos.king[1]};
  std::vector<std::int8_t> manOf = {MakeMan(firstColour, KING), MakeMan(1 - firstColour, KING)};
  for (int owner = 0; owner < 2; ++owner)
    for (std::size_t i = 0; i < men.side[owner].size(); ++i) {
      slots.push_back(&pos.men[owner][i]);
      manOf.push_back(MakeMan(owner == 0 ? firstColour : 1 - firstColour, TypeOfLetter(men.side[owner][i])));
    }
  Board board;
  board.stm = side == 0 ? firstColour : 1 - firstColour;
  long placements = 0;
  std::function<void(std::size_t)> place = [&](std::size_t i) {
    if (i < slots.size()) {
      const bool pawn = TypeOf(manOf[i]) == PAWN;
      // Slot 0 is the first-named king, held to the caller's range; pawns are tried only on
      // squares 8-55, never on ranks 1 or 8.
      const int from = i == 0 ? kingFrom : pawn ? 8 : 0, to = i == 0 ? kingTo : pawn ? 56 : 64;
      for (int s = from; s < to; ++s) {
        if (board.sq[s] != 0) continue;
        *slots[i] = s;
        board.sq[s] = manOf[i];
        place(i + 1);
        board.sq[s] = 0;
      }
      return;
    }
    // The counter runs over every complete placement, legal or not, and restarts with each call,
    // so under the parallel split each king square samples on its own count; with stride 3 the
    // 1st, 4th, 7th ... placements go on.
    if (placements++ % stride != 0) return;
    pos.ep = -1;
    board.ep = -1;
    if (!Legal(board)) return;
    visit(pos, board);
    for (int e : EnPassantCandidates(board)) {
      board.ep = e;
      if (Legal(board)) {
        pos.ep = e;
        visit(pos, board);
      }
    }
    board.ep = -1;
  };
  place(0);
}

void ForEachPositionParallel(const std::string& className, int side, bool swap, int threads,
                             const std::function<void(int, const ClassPosition&, const Board&)>& visit, int stride) {
  // Clamped to 1-64 because the work is split by the 64 king squares; workers call `visit`
  // concurrently, so it must guard shared state.
  threads = std::max(1, std::min(threads, 64));
  std::atomic<int> nextKing{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      // The post-increment hands each king square to exactly one worker; a worker stops once the
      // counter passes 63.
      for (int k = nextKing++; k < 64; k = nextKing++)
        ForEachPosition(
            className, side, swap, [&](const ClassPosition& pos, const Board& b) { visit(t, pos, b); }, k, k + 1,
            stride);
    });
  for (std::thread& w : workers) w.join();
}

ClassPosition RandomPosition(const std::string& className, int side, bool swap, bool enPassant, std::mt19937_64& rng) {
  const ClassMen men = SplitClassName(className);
  ClassPosition pos;
  pos.swap = swap;
  std::uniform_int_distribution<int> square(0, 63);
  Board board;
  for (;;) {
    pos.king[0] = square(rng);
    pos.king[1] = square(rng);
    for (int owner = 0; owner < 2; ++owner) {
      pos.men[owner].clear();
      for (std::size_t i = 0; i < men.side[owner].size(); ++i) pos.men[owner].push_back(square(rng));
    }
    pos.ep = -1;
    // Pawns may be drawn onto ranks 1 or 8 and men onto one square; ToBoard and Legal reject such
    // draws and the loop draws again.
    if (!ToBoard(className, pos, side, board) || !Legal(board)) continue;
    if (!enPassant) return pos;
    const std::vector<int> candidates = EnPassantCandidates(board);
    if (candidates.empty()) continue;
    board.ep = candidates[std::uniform_int_distribution<std::size_t>(0, candidates.size() - 1)(rng)];
    if (!Legal(board)) continue;
    pos.ep = board.ep;
    return pos;
  }
}

}  // namespace nalimov
