/*
 * Builds, for each pair of one white and one black pawn, a win, draw or loss table over every
 * placement of the two kings and a white minor (bishop or knight), with either side to move.
 * SolvePair settles each legal state from the moves it can already judge: checkmate and stalemate,
 * captures answered by a tablebase probe of a generated FEN, and pawn pushes into pairs already
 * stored in pairs_. It then walks back from the settled wins and losses through un-made king and
 * minor moves, and any state never settled counts as a draw. Value reads the stored table from
 * White's view.
 */
#include "minor_pawn_solver.h"

#include <cstdlib>
#include <stdexcept>

#include "chess/history.h"
#include "chess/position.h"
#include "syzygy/tbprobe.h"

namespace minor_pawn_solver {

namespace {

// Squares run 0 to 63 as rank * 8 + file, so At(4, 0) = 4 is e1 and At(4, 7) = 60 is e8.
constexpr int FileOf(int s) { return s & 7; }
constexpr int RankOf(int s) { return s >> 3; }
constexpr int At(int file, int rank) { return rank * 8 + file; }
constexpr bool OnBoard(int file, int rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }
// Also true when a == b.
bool Adjacent(int a, int b) { return std::abs(FileOf(a) - FileOf(b)) <= 1 && std::abs(RankOf(a) - RankOf(b)) <= 1; }

constexpr int KING_STEPS[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
constexpr int KNIGHT_STEPS[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
constexpr int DIAGONAL_STEPS[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};

// The men on the board; -1 for one that is gone.
struct Men {
  // A missing man holds -1, which never equals a square from At, so Occupied and the attack tests
  // pass over it.
  int wk, bk, minor, wp, bp;
  bool Occupied(int s) const { return s == wk || s == bk || s == minor || s == wp || s == bp; }
};

// A knight needs offsets of 1 and 2 in either order. A bishop needs equal nonzero file and rank
// distances, and every square strictly between must be empty; the walk ends on reaching the
// target's file.
bool MinorAttacks(Minor kind, const Men& m, int target) {
  if (m.minor < 0) return false;
  const int df = FileOf(target) - FileOf(m.minor), dr = RankOf(target) - RankOf(m.minor);
  if (kind == Minor::Knight) return (std::abs(df) == 1 && std::abs(dr) == 2) || (std::abs(df) == 2 && std::abs(dr) == 1);
  if (std::abs(df) != std::abs(dr) || df == 0) return false;
  const int sf = df > 0 ? 1 : -1, sr = dr > 0 ? 1 : -1;
  for (int f = FileOf(m.minor) + sf, r = RankOf(m.minor) + sr; f != FileOf(target); f += sf, r += sr)
    if (m.Occupied(At(f, r))) return false;
  return true;
}

// The white pawn hits the two diagonal squares one rank up: a pawn on e2 (12) hits d3 (19) and f3
// (21).
bool AttackedByWhite(Minor kind, const Men& m, int s) {
  if (Adjacent(m.wk, s)) return true;
  if (m.wp >= 0 && RankOf(s) == RankOf(m.wp) + 1 && std::abs(FileOf(s) - FileOf(m.wp)) == 1) return true;
  return MinorAttacks(kind, m, s);
}

// Black has only a king and a pawn, so there is no minor test, and its pawn hits one rank down.
bool AttackedByBlack(const Men& m, int s) {
  if (Adjacent(m.bk, s)) return true;
  return m.bp >= 0 && RankOf(s) == RankOf(m.bp) - 1 && std::abs(FileOf(s) - FileOf(m.bp)) == 1;
}

// Rejects two men on one square, adjacent kings, and any position where the side to move could
// take the other king.
bool Legal(Minor kind, const Men& m, bool whiteToMove) {
  const int squares[5] = {m.wk, m.bk, m.minor, m.wp, m.bp};
  for (int i = 0; i < 5; ++i)
    for (int j = i + 1; j < 5; ++j)
      if (squares[i] >= 0 && squares[i] == squares[j]) return false;
  if (Adjacent(m.wk, m.bk)) return false;
  return whiteToMove ? !AttackedByWhite(kind, m, m.bk) : !AttackedByBlack(m, m.wk);
}

// Successor kinds: in the same pawn pair (index), in another pair (pair and index), or a
// capture into a tabled ending (FEN).
struct Successor {
  // SamePair is settled by the retrograde pass. OtherPair reads pairs_ at (whitePawn, blackPawn)
  // and index. Table probes men with whiteToMove.
  enum Kind { SamePair, OtherPair, Table } kind;
  int index = 0;
  int whitePawn = 0, blackPawn = 0;
  Men men{};
  bool whiteToMove = false;
};

// Squares a minor on `from` reaches: empty squares, or the square of an enemy man it captures.
template <class Visit>
void MinorTargets(Minor kind, const Men& m, int from, Visit&& visit) {
  if (kind == Minor::Knight) {
    for (const auto& step : KNIGHT_STEPS) {
      const int f = FileOf(from) + step[0], r = RankOf(from) + step[1];
      if (OnBoard(f, r)) visit(At(f, r));
    }
    return;
  }
  // Each bishop ray includes the first occupied square and then stops, so callers see possible
  // capture squares and must filter out men they may not land on.
  for (const auto& step : DIAGONAL_STEPS)
    for (int f = FileOf(from) + step[0], r = RankOf(from) + step[1]; OnBoard(f, r); f += step[0], r += step[1]) {
      visit(At(f, r));
      if (m.Occupied(At(f, r))) break;
    }
}

// One position shared by every probe; setFen overwrites it each time.
zelto::Position& ProbePosition() {
  static zelto::Position position;
  return position;
}

}  // namespace

// Bits 13 and up hold the white king, bits 7 to 12 the black king, bits 1 to 6 the minor, and bit
// 0 is set when Black is to move. Example: 40452 = 4<<13 | 60<<7 | 2<<1 gives kings on e1 and e8,
// the minor on c1, and White to move.
Position Solver::Decode(int index, int whitePawn, int blackPawn) {
  return {index >> 13, (index >> 7) & 63, (index >> 1) & 63, whitePawn, blackPawn, (index & 1) == 0};
}

// A zero byte marks an empty square; ranks are written from the eighth down, with runs of empty
// squares as digits.
std::string Solver::Fen(const Position& p) const {
  char board[64];
  for (char& c : board) c = 0;
  board[p.whiteKing] = 'K';
  board[p.blackKing] = 'k';
  if (p.minor >= 0) board[p.minor] = minor_ == Minor::Bishop ? 'B' : 'N';
  if (p.whitePawn >= 0) board[p.whitePawn] = 'P';
  if (p.blackPawn >= 0) board[p.blackPawn] = 'p';
  std::string fen;
  for (int rank = 7; rank >= 0; --rank) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      const char c = board[At(file, rank)];
      if (!c) {
        ++empty;
        continue;
      }
      if (empty) fen += static_cast<char>('0' + empty), empty = 0;
      fen += c;
    }
    if (empty) fen += static_cast<char>('0' + empty);
    if (rank) fen += '/';
  }
  // The FEN carries no castling or en-passant field.
  return fen + (p.whiteToMove ? " w - - 0 1" : " b - - 0 1");
}

// Throws when the FEN is rejected or no table answers. probe_wdl scores for the side to move, and
// the " w " test turns that into an absolute result.
Result Solver::Probe(const std::string& fen) const {
  zelto::Position& position = ProbePosition();
  if (!position.setFen(fen)) throw std::runtime_error("bad FEN " + fen);
  int success = 0;
  const int wdl = zelto::probe_wdl(position, zelto::empty_history(), &success);
  if (!success) throw std::runtime_error("no table answers " + fen);
  if (wdl == 0) return Draw;
  const bool whiteToMove = fen.find(" w ") != std::string::npos;
  return (wdl > 0) == whiteToMove ? WhiteWins : BlackWins;
}

// With maxGap 2, gap 1 comes first (white pawn on ranks 2 to 6, black pawn one rank higher). Every
// push shortens the gap on the same file, so each push lands in a pair that is already stored, as
// known requires. Gap-1 pairs are blocked and have no pushes.
void Solver::SolveFile(int file, int maxGap) {
  for (int gap = 1; gap <= maxGap; ++gap)
    for (int whiteRank = 1; whiteRank + gap <= 6; ++whiteRank)
      SolvePair(At(file, whiteRank), At(file, whiteRank + gap));
}

// Throws for an unsolved pair. An ILLEGAL entry is reported through *legal and returned as Draw.
Result Solver::Value(const Position& p, bool* legal) const {
  const auto found = pairs_.find({p.whitePawn, p.blackPawn});
  if (found == pairs_.end()) throw std::runtime_error("pawn pair not solved");
  const std::uint8_t value = found->second[Index(p.whiteKing, p.blackKing, p.minor, p.whiteToMove)];
  *legal = value != ILLEGAL;
  return value == ILLEGAL ? Draw : static_cast<Result>(value);
}

void Solver::SolvePair(int wp, int bp) {
  if (pairs_.count({wp, bp})) return;
  // Values from the mover's view while solving.
  enum : std::uint8_t { Unknown = 0, MoverWins = 1, MoverLoses = 2, Drawn = 4, Illegal = 5 };
  // pending counts a state's same-pair moves not yet shown to win for the opponent. holds records
  // that some move out of the pair draws, which keeps the state from ever becoming a loss.
  std::vector<std::uint8_t> value(STATES, Unknown), pending(STATES, 0), holds(STATES, 0);
  std::vector<int> queue;
  queue.reserve(STATES);

  auto menOf = [&](int index) {
    const Position p = Decode(index, wp, bp);
    return Men{p.whiteKing, p.blackKing, p.minor, wp, bp};
  };
  // A known result of a successor, from the view of the side that moves into it.
  auto known = [&](const Successor& s, bool whiteMoves) -> Result {
    Result r;
    // Captures go to the tablebase. Other moves out of the pair read the absolute result stored
    // for that pair, so the return value is flipped to the mover's view.
    if (s.kind == Successor::Table) {
      const Position q{s.men.wk, s.men.bk, s.men.minor, s.men.wp, s.men.bp, s.whiteToMove};
      r = Probe(Fen(q));
    } else {
      const auto& other = pairs_.at({s.whitePawn, s.blackPawn});
      r = static_cast<Result>(other[s.index]);
    }
    if (r == Draw) return Draw;
    return (r == WhiteWins) == whiteMoves ? WhiteWins : BlackWins;  // WhiteWins here: the mover wins
  };

  // Every legal move of the state, as successors.
  auto successors = [&](int index, std::vector<Successor>& out) {
    out.clear();
    const Position p = Decode(index, wp, bp);
    const Men m{p.whiteKing, p.blackKing, p.minor, wp, bp};
    auto add = [&](Men next, bool capture) {
      // Keeps a move only if it leaves the mover's own king unattacked.
      if (!Legal(minor_, next, !p.whiteToMove)) return;
      Successor s;
      s.men = next;
      s.whiteToMove = !p.whiteToMove;
      // A capture changes the material, so its result comes from the tablebase rather than from
      // any pawn-pair table.
      if (capture) {
        s.kind = Successor::Table;
      } else if (next.wp == wp && next.bp == bp) {
        s.kind = Successor::SamePair;
        s.index = Index(next.wk, next.bk, next.minor, !p.whiteToMove);
      } else {
        s.kind = Successor::OtherPair;
        s.whitePawn = next.wp, s.blackPawn = next.bp;
        s.index = Index(next.wk, next.bk, next.minor, !p.whiteToMove);
      }
      out.push_back(s);
    };
    if (p.whiteToMove) {
      for (const auto& step : KING_STEPS) {
        const int f = FileOf(m.wk) + step[0], r = RankOf(m.wk) + step[1];
        if (!OnBoard(f, r)) continue;
        const int to = At(f, r);
        if (to == m.minor || to == m.wp || to == m.bk) continue;
        Men next = m;
        next.wk = to;
        if (to == m.bp) next.bp = -1;
        add(next, to == m.bp);
      }
      MinorTargets(minor_, m, m.minor, [&](int to) {
        if (to == m.wk || to == m.wp || to == m.bk) return;
        Men next = m;
        next.minor = to;
        if (to == m.bp) next.bp = -1;
        add(next, to == m.bp);
      });
      // Pushes one square when the square ahead is free, and two from the second rank when both
      // squares are free; every push changes the pair.
      if (!m.Occupied(wp + 8)) {
        Men next = m;
        next.wp = wp + 8;
        add(next, false);
        if (RankOf(wp) == 1 && !m.Occupied(wp + 16)) {
          next.wp = wp + 16;
          add(next, false);
        }
      }
    } else {
      for (const auto& step : KING_STEPS) {
        const int f = FileOf(m.bk) + step[0], r = RankOf(m.bk) + step[1];
        if (!OnBoard(f, r)) continue;
        const int to = At(f, r);
        if (to == m.bp || to == m.wk) continue;
        Men next = m;
        next.bk = to;
        const bool capture = to == m.minor || to == m.wp;
        if (to == m.minor) next.minor = -1;
        if (to == m.wp) next.wp = -1;
        add(next, capture);
      }
      // The black pawn can take the minor diagonally downward, landing on the minor's square.
      for (const int df : {-1, 1}) {
        const int f = FileOf(bp) + df, r = RankOf(bp) - 1;
        if (OnBoard(f, r) && At(f, r) == m.minor) {
          Men next = m;
          next.minor = -1;
          next.bp = At(f, r);
          add(next, true);
        }
      }
      if (!m.Occupied(bp - 8)) {
        Men next = m;
        next.bp = bp - 8;
        add(next, false);
        if (RankOf(bp) == 6 && !m.Occupied(bp - 16)) {
          next.bp = bp - 16;
          add(next, false);
        }
      }
    }
  };

  std::vector<Successor> moves;
  // First pass: mark illegal states, settle what the known moves already decide, and queue every
  // win and loss.
  for (int index = 0; index < STATES; ++index) {
    const Position p = Decode(index, wp, bp);
    const Men m = menOf(index);
    if (!Legal(minor_, m, p.whiteToMove)) {
      value[index] = Illegal;
      continue;
    }
    successors(index, moves);
    bool wins = false, hold = false;
    int inPair = 0;
    for (const Successor& s : moves) {
      if (s.kind == Successor::SamePair) {
        ++inPair;
        continue;
      }
      const Result r = known(s, p.whiteToMove);
      if (r == WhiteWins) wins = true;
      if (r == Draw) hold = true;
    }
    // With no legal move, the mover is checkmated if in check, otherwise stalemated.
    if (moves.empty()) {
      const bool inCheck = p.whiteToMove ? AttackedByBlack(m, m.wk) : AttackedByWhite(minor_, m, m.bk);
      value[index] = inCheck ? MoverLoses : Drawn;
    } else if (wins) {
      value[index] = MoverWins;
    } else if (inPair == 0 && !hold) {
      value[index] = MoverLoses;
    } else {
      pending[index] = static_cast<std::uint8_t>(inPair);
      holds[index] = hold;
    }
    if (value[index] == MoverWins || value[index] == MoverLoses) queue.push_back(index);
  }

  // Retrograde: un-make the non-capturing king and minor moves of the side that just moved.
  for (std::size_t head = 0; head < queue.size(); ++head) {
    // The queue grows while it is walked, so parents settled here are processed in turn.
    const int child = queue[head];
    const Position c = Decode(child, wp, bp);
    const Men m = menOf(child);
    const bool childLoses = value[child] == MoverLoses;
    auto visitParent = [&](Men parentMen) {
      const bool parentWhiteToMove = !c.whiteToMove;
      if (!Legal(minor_, parentMen, parentWhiteToMove)) return;
      const int parent = Index(parentMen.wk, parentMen.bk, parentMen.minor, parentWhiteToMove);
      // Parents that are already settled, drawn or illegal are skipped, so each parent is settled
      // only once.
      if (value[parent] != Unknown) return;
      if (childLoses) {
        value[parent] = MoverWins;
      } else if (--pending[parent] == 0 && !holds[parent]) {
        value[parent] = MoverLoses;
      } else {
        return;
      }
      queue.push_back(parent);
    };
    // Only non-capturing king and minor moves stay inside one pair, so only these are un-made;
    // Black has no minor, so it has king un-moves only.
    if (!c.whiteToMove) {  // white moved into the child
      for (const auto& step : KING_STEPS) {
        const int f = FileOf(m.wk) + step[0], r = RankOf(m.wk) + step[1];
        if (!OnBoard(f, r) || m.Occupied(At(f, r))) continue;
        Men parentMen = m;
        parentMen.wk = At(f, r);
        visitParent(parentMen);
      }
      MinorTargets(minor_, m, m.minor, [&](int from) {
        if (m.Occupied(from)) return;
        Men parentMen = m;
        parentMen.minor = from;
        visitParent(parentMen);
      });
    } else {
      for (const auto& step : KING_STEPS) {
        const int f = FileOf(m.bk) + step[0], r = RankOf(m.bk) + step[1];
        if (!OnBoard(f, r) || m.Occupied(At(f, r))) continue;
        Men parentMen = m;
        parentMen.bk = At(f, r);
        visitParent(parentMen);
      }
    }
  }

  std::vector<std::uint8_t> results(STATES);
  for (int index = 0; index < STATES; ++index) {
    const bool whiteToMove = (index & 1) == 0;
    // States still Unknown and states marked Drawn both become Draw; bit 0 turns the mover's view
    // into an absolute result.
    switch (value[index]) {
      case Illegal: results[index] = ILLEGAL; break;
      case MoverWins: results[index] = whiteToMove ? WhiteWins : BlackWins; break;
      case MoverLoses: results[index] = whiteToMove ? BlackWins : WhiteWins; break;
      default: results[index] = Draw; break;
    }
  }
  pairs_[{wp, bp}] = std::move(results);
}

}  // namespace minor_pawn_solver
