/*
 * Captures a Position's board, bitboards, side to move and ply, plus the current StateRecord's
 * keys, rights, counters and check data. A test takes one snapshot before a move and one after its
 * undo, then compares them with ==.
 */
#pragma once
// Test-only: everything of a Position that a move and its undo must restore.

#include <cstdint>
#include <cstring>

#include "chess/position.h"

namespace zelto::test {

struct Snapshot {
  Piece board[64];
  Bitboard byColour[2], byType[7];
  int side;
  Key key, pawnKey, materialKey;
  int castling, rule50, kings[2];
  Bitboard checkers;
  Square ep;
  Bitboard checkSquares[7], pinned, discovered;
  std::uint32_t ply;

  explicit Snapshot(Position& pos) {
    // Check data is refreshed first, so both snapshots hold check fields for the position as it
    // stands; this is why the constructor takes a non-const Position.
    pos.updateCheckInfo();
    std::memcpy(board, pos.board, sizeof board);
    std::memcpy(byColour, pos.byColour, sizeof byColour);
    std::memcpy(byType, pos.byType, sizeof byType);
    side = pos.sideToMove;
    const StateRecord& st = *pos.state;
    key = st.key, pawnKey = st.pawnKey, materialKey = st.materialKey;
    castling = st.castlingRights, rule50 = st.rule50, kings[0] = st.kingSquare[0], kings[1] = st.kingSquare[1];
    checkers = st.checkers, ep = st.epSquare;
    std::memcpy(checkSquares, st.checkSquares, sizeof checkSquares);
    pinned = st.pinned, discovered = st.discoveredCheckers;
    ply = pos.ply;
  }
  bool operator==(const Snapshot& o) const {
    // Arrays are compared as bytes and scalars one by one, so padding between members never
    // affects the result.
    auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    return same(board, o.board) && same(byColour, o.byColour) && same(byType, o.byType) && side == o.side &&
           key == o.key && pawnKey == o.pawnKey && materialKey == o.materialKey && castling == o.castling &&
           rule50 == o.rule50 && same(kings, o.kings) && checkers == o.checkers && ep == o.ep &&
           same(checkSquares, o.checkSquares) && pinned == o.pinned && discovered == o.discovered && ply == o.ply;
  }
};

}  // namespace zelto::test
