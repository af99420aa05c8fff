/*
 * Move rules for the table generator on a 64-square mailbox numbered rank by rank (file s & 7,
 * rank s >> 3): attack tests, move making and legal move generation. LegalMoves collects
 * pseudo-legal moves and then replays, with Play and Attacked, only those that could leave the own
 * king attacked. ToBoard places a class name's men on the squares of a class position, and Legal
 * rejects boards that cannot arise, such as adjacent kings or an en passant square with no pawn
 * able to take on it.
 */
#include "board.h"

#include <cstdlib>

namespace nalimov {

namespace {

int File(int s) { return s & 7; }
int Rank(int s) { return s >> 3; }
bool OnBoard(int f, int r) { return f >= 0 && f < 8 && r >= 0 && r < 8; }

constexpr int KNIGHT_STEPS[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
constexpr int KING_STEPS[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
constexpr int ROOK_RAYS[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
constexpr int BISHOP_RAYS[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};

// No bounds check: the caller's array must hold every move generated.
void Add(Move* moves, int& n, int from, int to, int promotion, bool capture, bool enPassant) {
  moves[n++] = {from, to, promotion, capture, enPassant};
}

}  // namespace

// Every letter other than the five listed, 'k' included, maps to KING.
int TypeOfLetter(char c) {
  switch (c) {
    case 'p': return PAWN;
    case 'n': return KNIGHT;
    case 'b': return BISHOP;
    case 'r': return ROOK;
    case 'q': return QUEEN;
    default: return KING;
  }
}

// Searches outward from the square for each kind of attacker; for by == WHITE on rank 0, pr is -1
// and OnBoard rejects it, and each slider ray ends at its first occupied square, where a queen
// counts on both ray kinds.
bool Attacked(const Board& b, int square, int by) {
  const int f = File(square), r = Rank(square);
  // A pawn of `by` attacks diagonally forwards, so it stands one rank behind the square.
  const int pr = by == WHITE ? r - 1 : r + 1;
  for (int df : {-1, 1})
    if (OnBoard(f + df, pr) && b.sq[pr * 8 + f + df] == MakeMan(by, PAWN)) return true;
  for (const auto& s : KNIGHT_STEPS)
    if (OnBoard(f + s[0], r + s[1]) && b.sq[(r + s[1]) * 8 + f + s[0]] == MakeMan(by, KNIGHT)) return true;
  for (const auto& s : KING_STEPS)
    if (OnBoard(f + s[0], r + s[1]) && b.sq[(r + s[1]) * 8 + f + s[0]] == MakeMan(by, KING)) return true;
  for (int kind = 0; kind < 2; ++kind) {
    const auto& rays = kind == 0 ? ROOK_RAYS : BISHOP_RAYS;
    const int slider = kind == 0 ? ROOK : BISHOP;
    for (const auto& d : rays) {
      int tf = f + d[0], tr = r + d[1];
      while (OnBoard(tf, tr)) {
        const std::int8_t man = b.sq[tr * 8 + tf];
        if (man != 0) {
          if (man == MakeMan(by, slider) || man == MakeMan(by, QUEEN)) return true;
          break;
        }
        tf += d[0];
        tr += d[1];
      }
    }
  }
  return false;
}

// Returns -1 when the colour has no king, which Legal uses to reject the board.
int KingSquare(const Board& b, int colour) {
  for (int s = 0; s < 64; ++s)
    if (b.sq[s] == MakeMan(colour, KING)) return s;
  return -1;
}

bool InCheck(const Board& b, int colour) { return Attacked(b, KingSquare(b, colour), 1 - colour); }

Board Play(const Board& b, const Move& m) {
  Board next = b;
  const std::int8_t man = b.sq[m.from];
  next.sq[m.from] = 0;
  // The taken pawn stands one rank behind the target from the mover's side, e.g. white taking on
  // 43 clears 35.
  if (m.enPassant) next.sq[m.to + (b.stm == WHITE ? -8 : 8)] = 0;
  next.sq[m.to] = m.promotion ? MakeMan(b.stm, m.promotion) : man;
  next.stm = 1 - b.stm;
  next.ep = -1;
  return next;
}

int LegalMoves(const Board& b, Move* moves) {
  Move pseudo[MAX_MOVES];
  int n = 0;
  const int us = b.stm;
  for (int from = 0; from < 64; ++from) {
    const std::int8_t man = b.sq[from];
    if (man == 0 || ColourOf(man) != us) continue;
    const int f = File(from), r = Rank(from);
    // stop ends a slider's ray at any occupied square; knight and king steps ignore it. An own man
    // is not added, an enemy one is added as a capture.
    auto target = [&](int to, bool& stop) {
      stop = b.sq[to] != 0;
      if (b.sq[to] == 0 || ColourOf(b.sq[to]) != us) Add(pseudo, n, from, to, NONE, b.sq[to] != 0, false);
    };
    switch (TypeOf(man)) {
      case PAWN: {
        const int dir = us == WHITE ? 1 : -1;
        const int lastRank = us == WHITE ? 7 : 0, startRank = us == WHITE ? 1 : 6;
        auto pawnMove = [&](int to, bool capture) {
          if (Rank(to) == lastRank)
            for (int p : {QUEEN, ROOK, BISHOP, KNIGHT}) Add(pseudo, n, from, to, p, capture, false);
          else
            Add(pseudo, n, from, to, NONE, capture, false);
        };
        const int one = from + 8 * dir;
        // The double step needs both the first and second squares empty, and the pawn on its start
        // rank.
        if (b.sq[one] == 0) {
          pawnMove(one, false);
          if (r == startRank && b.sq[one + 8 * dir] == 0) pawnMove(one + 8 * dir, false);
        }
        for (int df : {-1, 1}) {
          if (!OnBoard(f + df, r + dir)) continue;
          const int to = one + df;
          if (b.sq[to] != 0 && ColourOf(b.sq[to]) != us) pawnMove(to, true);
          // An en passant target square is empty, so it is added here apart from ordinary
          // captures.
          if (to == b.ep) Add(pseudo, n, from, to, NONE, true, true);
        }
        break;
      }
      case KNIGHT:
      case KING: {
        const auto& steps = TypeOf(man) == KNIGHT ? KNIGHT_STEPS : KING_STEPS;
        for (const auto& s : steps) {
          bool stop;
          if (OnBoard(f + s[0], r + s[1])) target((r + s[1]) * 8 + f + s[0], stop);
        }
        break;
      }
      default: {
        // Queens scan both ray kinds, rooks only kind 0, bishops only kind 1.
        for (int kind = 0; kind < 2; ++kind) {
          if (kind == 0 && TypeOf(man) == BISHOP) continue;
          if (kind == 1 && TypeOf(man) == ROOK) continue;
          const auto& rays = kind == 0 ? ROOK_RAYS : BISHOP_RAYS;
          for (const auto& d : rays) {
            int tf = f + d[0], tr = r + d[1];
            bool stop = false;
            while (OnBoard(tf, tr) && !stop) {
              target(tr * 8 + tf, stop);
              tf += d[0];
              tr += d[1];
            }
          }
        }
      }
    }
  }
  // Only a king move, a move out of check, en passant or a man leaving a line through its
  // own king can leave that king attacked.
  const int king = KingSquare(b, us);
  const bool inCheck = Attacked(b, king, 1 - us);
  // Ignores blockers, so it only selects which moves are replayed; e.g. king on 0 and a man on 18
  // give df = dr = 2, and that move is tested.
  auto online = [king](int s) {
    const int df = File(s) - File(king), dr = Rank(s) - Rank(king);
    return df == 0 || dr == 0 || df == dr || df == -dr;
  };
  int legal = 0;
  for (int i = 0; i < n; ++i) {
    const Move& m = pseudo[i];
    const bool kingMove = m.from == king;
    if (!kingMove && !inCheck && !m.enPassant && !online(m.from)) {
      moves[legal++] = m;
      continue;
    }
    const Board next = Play(b, m);
    // After a king move, the square tested is the king's destination.
    if (!Attacked(next, kingMove ? m.to : king, 1 - us)) moves[legal++] = m;
  }
  return legal;
}

// With swap set, black owns the first king and men list; side 0 means the first owner moves.
// Returns false on an out-of-range or already occupied square, leaving out partly filled.
bool ToBoard(const std::string& className, const ClassPosition& pos, int side, Board& out) {
  const ClassMen men = SplitClassName(className);
  out = Board{};
  const int firstColour = pos.swap ? BLACK : WHITE;
  for (int owner = 0; owner < 2; ++owner) {
    const int colour = owner == 0 ? firstColour : 1 - firstColour;
    auto put = [&](int square, int type) {
      if (square < 0 || square > 63 || out.sq[square] != 0) return false;
      out.sq[square] = MakeMan(colour, type);
      return true;
    };
    if (!put(pos.king[owner], KING)) return false;
    for (std::size_t i = 0; i < men.side[owner].size(); ++i)
      if (!put(pos.men[owner][i], TypeOfLetter(men.side[owner][i]))) return false;
  }
  out.stm = side == 0 ? firstColour : 1 - firstColour;
  out.ep = pos.ep;
  return true;
}

bool Legal(const Board& b) {
  const int wk = KingSquare(b, WHITE), bk = KingSquare(b, BLACK);
  if (wk < 0 || bk < 0) return false;
  if (std::abs(File(wk) - File(bk)) <= 1 && std::abs(Rank(wk) - Rank(bk)) <= 1) return false;
  for (int s = 0; s < 64; ++s)
    if (TypeOf(b.sq[s]) == PAWN && (Rank(s) == 0 || Rank(s) == 7)) return false;
  // The side not to move must not be in check, since the mover could take its king.
  if (InCheck(b, 1 - b.stm)) return false;
  // e.g. white to move with ep 44: rank 5, squares 44 and 52 empty, a black pawn on 36, and a
  // white pawn on 35 or 37 to take it.
  if (b.ep >= 0) {
    // White to move: a black pawn went from rank 7 to rank 5, crossing the square on rank 6.
    const int dir = b.stm == WHITE ? -8 : 8;  // from the square towards the pawn that moved
    const int e = b.ep;
    if (Rank(e) != (b.stm == WHITE ? 5 : 2)) return false;
    if (b.sq[e] != 0 || b.sq[e - dir] != 0 || b.sq[e + dir] != MakeMan(1 - b.stm, PAWN)) return false;
    bool taker = false;
    for (int df : {-1, 1})
      if (OnBoard(File(e) + df, Rank(e + dir)) && b.sq[e + dir + df] == MakeMan(b.stm, PAWN)) taker = true;
    if (!taker) return false;
  }
  return true;
}

}  // namespace nalimov
