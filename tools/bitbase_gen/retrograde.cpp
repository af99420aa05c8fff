/*
 * Solves chess endings by retrograde analysis into one won/not-won bit per position for White.
 * Solver::solve caches one Table per material and blocked flag. solveTable first judges each index
 * by legality, mates, stalemates and moves that leave the table, which are looked up in the
 * smaller tables that exitsOf solves first. It then spreads wins backward through for_each_unmove
 * until no position is pending, and verifyTable replays one ply with for_each_move against the
 * stored bits. Material sorts kings first and white first, which king_of, Exit and every index
 * depend on.
 */
#include "retrograde.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <stdexcept>

#include "parallel.h"

namespace bitbase_gen {
namespace {

// A man's type is its letter's position in this string, both when a name is parsed and when one is
// built.
constexpr char TYPE_LETTERS[] = "KQRBNP";
// A promotion slot 0..3 indexes this order.
constexpr int PROMOTIONS[4] = {QUEEN, ROOK, BISHOP, KNIGHT};

Bits occupancy(const int* sq, int n, int skip = -1) {
  Bits occ = 0;
  for (int m = 0; m < n; ++m)
    if (m != skip) occ |= bit(sq[m]);
  return occ;
}

// Whether `target` is attacked by a man of `colour` other than the man `skip`.
bool attacked(const Man* men, int n, const int* sq, int target, int colour, int skip, Bits occ) {
  // `skip` keeps a man just captured from counting as an attacker in the position after the move.
  for (int m = 0; m < n; ++m)
    if (m != skip && men[m].colour == colour && attacks(men[m].type, colour, sq[m], target, occ)) return true;
  return false;
}

// This holds because Material::sort puts exactly one king per colour first, white before black.
int king_of(int colour) { return colour; }  // the kings are men 0 (white) and 1 (black)

// Every legal move of `side`: visit(squares after the move, captured man or -1, promoted
// man or -1, promotion slot 0..3).
template <class Visit>
void for_each_move(const Man* men, int n, const int* sq, int side, Visit&& visit) {
  const Geometry& g = geometry();
  const Bits occ = occupancy(sq, n);
  int after[5];
  auto occupant = [&](int s) {
    for (int m = 0; m < n; ++m)
      if (sq[m] == s) return m;
    return -1;
  };
  auto tryMove = [&](int mover, int to, int promoted, int slot) {
    const int victim = occupant(to);
    // A move may neither capture the side's own man nor take a king.
    if (victim >= 0 && (men[victim].colour == side || men[victim].type == KING)) return;
    std::copy(sq, sq + n, after);
    after[mover] = to;
    // The target square stays occupied, now by the mover, so a captured man's square still blocks
    // lines.
    const Bits occAfter = (occ & ~bit(sq[mover])) | bit(to);
    // The move is dropped when it leaves the mover's own king attacked, with the captured man left
    // out as an attacker.
    if (attacked(men, n, after, after[king_of(side)], side ^ 1, victim, occAfter)) return;
    visit(static_cast<const int*>(after), victim, promoted, slot);
  };
  for (int m = 0; m < n; ++m) {
    if (men[m].colour != side) continue;
    const int from = sq[m], f = file_of(from), r = rank_of(from);
    switch (men[m].type) {
      case KING:
      case KNIGHT: {
        for (Bits t = men[m].type == KING ? g.king[from] : g.knight[from]; t; t &= t - 1)
          tryMove(m, __builtin_ctzll(t), -1, 0);
        break;
      }
      case QUEEN:
      case ROOK:
      case BISHOP: {
        // Directions 0..3 serve the rook and 4..7 the bishop, and the queen uses all eight.
        const int first = men[m].type == BISHOP ? 4 : 0, last = men[m].type == ROOK ? 4 : 8;
        for (int d = first; d < last; ++d)
          for (int nf = f + RAY_DF[d], nr = r + RAY_DR[d]; nf >= 0 && nf < 8 && nr >= 0 && nr < 8;
               nf += RAY_DF[d], nr += RAY_DR[d]) {
            const int to = nr * 8 + nf;
            tryMove(m, to, -1, 0);
            // The ray stops after its first occupied square, once tryMove has tried the capture
            // there.
            if (occ & bit(to)) break;
          }
        break;
      }
      case PAWN: {
        const int step = side == WHITE ? 8 : -8;
        const int lastRank = side == WHITE ? 7 : 0, startRank = side == WHITE ? 1 : 6;
        auto pawnMove = [&](int to) {
          // A pawn reaching the last rank yields four moves, one per promotion slot, with
          // `promoted` set to the pawn itself.
          if (rank_of(to) == lastRank)
            for (int slot = 0; slot < 4; ++slot) tryMove(m, to, m, slot);
          else
            tryMove(m, to, -1, 0);
        };
        // A double step needs both squares empty, and there is no en passant.
        if (!(occ & bit(from + step))) {
          pawnMove(from + step);
          if (r == startRank && !(occ & bit(from + 2 * step))) pawnMove(from + 2 * step);
        }
        // Pawn captures only go to occupied squares. tryMove then rejects own men and kings.
        for (Bits t = g.pawnAttacks[side][from] & occ; t; t &= t - 1) pawnMove(__builtin_ctzll(t));
        break;
      }
    }
  }
}

// Every predecessor by a non-capturing, non-promoting move of `side`: visit(squares before).
template <class Visit>
void for_each_unmove(const Man* men, int n, const int* sq, int side, Visit&& visit) {
  const Geometry& g = geometry();
  const Bits occ = occupancy(sq, n);
  int before[5];
  auto emit = [&](int mover, int from) {
    std::copy(sq, sq + n, before);
    before[mover] = from;
    visit(static_cast<const int*>(before));
  };
  for (int m = 0; m < n; ++m) {
    if (men[m].colour != side) continue;
    const int to = sq[m], f = file_of(to), r = rank_of(to);
    switch (men[m].type) {
      case KING:
      case KNIGHT: {
        // A predecessor square must be empty. Uncaptures are not made, since captures leave the
        // table and are handled as exits.
        for (Bits t = (men[m].type == KING ? g.king[to] : g.knight[to]) & ~occ; t; t &= t - 1)
          emit(m, __builtin_ctzll(t));
        break;
      }
      case QUEEN:
      case ROOK:
      case BISHOP: {
        const int first = men[m].type == BISHOP ? 4 : 0, last = men[m].type == ROOK ? 4 : 8;
        for (int d = first; d < last; ++d)
          for (int nf = f + RAY_DF[d], nr = r + RAY_DR[d]; nf >= 0 && nf < 8 && nr >= 0 && nr < 8;
               nf += RAY_DF[d], nr += RAY_DR[d]) {
            const int from = nr * 8 + nf;
            // The mover came along the ray, so no square it passed over can be occupied.
            if (occ & bit(from)) break;
            emit(m, from);
          }
        break;
      }
      case PAWN: {
        const int step = side == WHITE ? 8 : -8;
        // The square the pawn left must not be on its first rank; a double step ends on rank 4 (5).
        const int minRankFrom = side == WHITE ? 1 : 6;
        const int from1 = to - step;
        // A blocked square behind the pawn rules out both the single and the double step back.
        if (occ & bit(from1)) break;
        if (side == WHITE ? rank_of(from1) >= minRankFrom : rank_of(from1) <= minRankFrom) emit(m, from1);
        // Only a pawn on its fourth rank can have come by a double step, and the single-step
        // square is known to be empty here.
        if (r == (side == WHITE ? 3 : 4) && !(occ & bit(from1 - step))) emit(m, from1 - step);
        break;
      }
    }
  }
}

// WON marks a position won for White. PENDING marks a win whose predecessors are not yet updated.
// DEAD marks a black-to-move position settled as not won.
enum : std::uint8_t { LEGAL = 1, WON = 2, PENDING = 4, DEAD = 8 };

}  // namespace

// ---------------------------------------------------------------------------------------
// Material

Material::Material(const std::string& name) {
  // `colour` rises at each K, so the first K and its men are white and the second K and its men
  // are black. A letter before the first K, a third K or an unknown letter throws.
  int colour = -1;
  for (const char c : name) {
    if (c == 'K') ++colour;
    if (c == 'v') continue;
    const char* p = std::find(TYPE_LETTERS, TYPE_LETTERS + 6, c);
    if (p == TYPE_LETTERS + 6 || colour < 0 || colour > 1) throw std::invalid_argument("bad material " + name);
    men_.push_back({colour, static_cast<int>(p - TYPE_LETTERS)});
  }
  sort();
}

Material::Material(std::vector<Man> men) : men_(std::move(men)) { sort(); }

void Material::sort() {
  std::stable_sort(men_.begin(), men_.end(), [](const Man& a, const Man& b) {
    const bool ak = a.type == KING, bk = b.type == KING;
    // The stable order is kings first, then colour, then type, so "KRvKP" and "KvKR" orders put
    // the men the same way whatever their input order.
    if (ak != bk) return ak;
    if (a.colour != b.colour) return a.colour < b.colour;
    return a.type < b.type;
  });
  int kings[2] = {0, 0};
  for (const Man& m : men_)
    if (m.type == KING) ++kings[m.colour];
  if (kings[0] != 1 || kings[1] != 1 || men_.size() > 5) throw std::invalid_argument("bad material");
  // After the kings, equal men would sit next to each other. They are rejected because Exit
  // matches men by colour and type.
  for (std::size_t i = 3; i < men_.size(); ++i)
    if (men_[i].colour == men_[i - 1].colour && men_[i].type == men_[i - 1].type)
      throw std::invalid_argument("two men of one kind");
}

std::uint64_t Material::signature() const {
  std::uint64_t s = 0;
  // Each colour and type gets a 4-bit count at shift 4 * (colour * 6 + type), at most 44.
  // Materials with the same men get the same signature whatever their order.
  for (const Man& m : men_) s += std::uint64_t{1} << (4 * (m.colour * 6 + m.type));
  return s;
}

std::string Material::name() const {
  std::string text;
  for (int colour = WHITE; colour <= BLACK; ++colour) {
    if (colour == BLACK) text += 'v';
    for (const Man& m : men_)
      if (m.colour == colour) text += TYPE_LETTERS[m.type];
  }
  return text;
}

bool Material::whiteCannotMate() const {
  int white = 0, black = 0, whiteMinor = 0;
  for (const Man& m : men_) {
    if (m.type == KING) continue;
    (m.colour == WHITE ? white : black) += 1;
    if (m.colour == WHITE && (m.type == BISHOP || m.type == KNIGHT)) ++whiteMinor;
  }
  // This is true with no white man besides the king, or with a lone white bishop or knight against
  // a bare king.
  return white == 0 || (white == 1 && whiteMinor == 1 && black == 0);
}

// ---------------------------------------------------------------------------------------
// Table

Table::Table(const Material& material, bool blockedPawns)
    : material_(material), blockedPawns_(blockedPawns), trivial_(material.whiteCannotMate()) {
  // An index packs 6 bits per man, so five men give 2^30 indices, most of them illegal.
  size_ = std::size_t{1} << (6 * material_.count());
}

std::string position_text(const Material& material, const int* squares, int side) {
  char board[64];
  std::fill(board, board + 64, '.');
  for (int m = 0; m < material.count(); ++m) {
    const Man& man = material.men()[m];
    // Black letters become lower case by adding 32 to the ASCII code.
    board[squares[m]] = man.colour == WHITE ? TYPE_LETTERS[man.type] : static_cast<char>(TYPE_LETTERS[man.type] + 32);
  }
  std::string text;
  for (int r = 7; r >= 0; --r) {
    int empty = 0;
    for (int f = 0; f < 8; ++f) {
      const char c = board[r * 8 + f];
      if (c == '.') {
        ++empty;
        continue;
      }
      if (empty) text += static_cast<char>('0' + empty);
      empty = 0;
      text += c;
    }
    if (empty) text += static_cast<char>('0' + empty);
    if (r) text += '/';
  }
  return text + (side == WHITE ? " w" : " b");
}

// ---------------------------------------------------------------------------------------
// Solver

// Where a capture (man `captured`) and/or promotion (man `promoted` to PROMOTIONS[slot])
// leads: the table of the new material and, per man of that table, the man it was.
struct Solver::Exit {
  // The table of the material after the capture or promotion.
  const Table* table = nullptr;
  // from[t] is the index, in the current table, of the man that becomes man t of `table`.
  int from[5] = {};
};

namespace {

std::size_t exit_key(int n, int captured, int promoted, int slot) {
  // For example, with n = 4, captured 2 and no promotion, the key is (3 * 5 + 0) * 4 = 60, within
  // the (n + 1)^2 * 4 = 100 slots.
  return (static_cast<std::size_t>(captured + 1) * static_cast<std::size_t>(n + 1) +
          static_cast<std::size_t>(promoted + 1)) * 4 + static_cast<std::size_t>(slot);
}

}  // namespace

std::vector<Solver::Exit> Solver::exitsOf(const Table& table) {
  const int n = table.men();
  const auto& men = table.material().men();
  std::vector<Exit> exits((static_cast<std::size_t>(n) + 1) * (n + 1) * 4);
  for (int captured = -1; captured < n; ++captured)
    for (int promoted = -1; promoted < n; ++promoted)
      for (int slot = 0; slot < (promoted >= 0 ? 4 : 1); ++slot) {
        if (captured < 0 && promoted < 0) continue;
        if (captured >= 0 && men[captured].type == KING) continue;
        if (promoted >= 0 && men[promoted].type != PAWN) continue;
        // A capture and a promotion in one move are made by opposite colours, so same-colour pairs
        // never happen.
        if (captured >= 0 && promoted >= 0 && men[captured].colour == men[promoted].colour) continue;
        // Blocked pawns never move: only king captures leave their table.
        if (table.blockedPawns() && promoted >= 0) continue;
        std::vector<Man> next;
        std::vector<int> origin;
        for (int m = 0; m < n; ++m) {
          if (m == captured) continue;
          Man man = men[m];
          if (m == promoted) man.type = PROMOTIONS[slot];
          next.push_back(man);
          origin.push_back(m);
        }
        const Material material(next);
        Exit& exit = exits[exit_key(n, captured, promoted, slot)];
        // The recursive solve fills the smaller table first. The unique_ptr in the cache keeps its
        // address fixed as the cache grows. The matching loop that follows maps each new man to
        // its old index by colour and type; since no material has two men of one kind, that match
        // is unique.
        exit.table = &solve(material);
        // Match each man of the new table to the man it came from (one man per kind).
        for (int t = 0; t < material.count(); ++t)
          for (std::size_t k = 0; k < next.size(); ++k)
            if (next[k].colour == material.men()[t].colour && next[k].type == material.men()[t].type)
              exit.from[t] = origin[k];
      }
  return exits;
}

const Table& Solver::solve(const Material& material, bool blockedPawns) {
  // A blocked table and a free table of the same material are cached apart.
  const std::uint64_t key = material.signature() * 2 + (blockedPawns ? 1 : 0);
  if (auto found = tables_.find(key); found != tables_.end()) return *found->second;
  auto table = std::make_unique<Table>(material, blockedPawns);
  // Trivial tables skip both solving and verifying.
  if (!table->trivial_) {
    solveTable(*table);
    const std::uint64_t faults = verifyTable(*table);
    if (faults) throw std::runtime_error(material.name() + ": " + std::to_string(faults) + " results fail the look-ahead");
  }
  const TableCounts& c = table->counts_;
  std::fprintf(stderr, "  %-8s%s legal %llu + %llu, white wins %llu + %llu (white / black to move)\n",
               material.name().c_str(), blockedPawns ? " blocked" : "", static_cast<unsigned long long>(c.legal[0]),
               static_cast<unsigned long long>(c.legal[1]), static_cast<unsigned long long>(c.won[0]),
               static_cast<unsigned long long>(c.won[1]));
  // The table is inserted only after it is solved, and the returned reference stays valid for the
  // solver's life.
  return *tables_.emplace(key, std::move(table)).first->second;
}

void Solver::solveTable(Table& table) {
  const std::vector<Exit> exits = exitsOf(table);
  const int n = table.men();
  const Man* men = table.material().men().data();
  const std::size_t size = table.size();
  std::vector<std::uint8_t> state[2] = {std::vector<std::uint8_t>(size), std::vector<std::uint8_t>(size)};
  std::vector<std::uint8_t> remaining(size);  // black to move: successors in the table not yet won

  // Maps the squares after the move into the exit table's man order and reads that table's bit for
  // the side now to move.
  auto exitWon = [&](const int* after, int captured, int promoted, int slot, int sideToMove) {
    const Exit& exit = exits[exit_key(n, captured, promoted, slot)];
    int sq[5];
    for (int t = 0; t < exit.table->men(); ++t) sq[t] = after[exit.from[t]];
    return exit.table->won(sideToMove, exit.table->index(sq));
  };

  // Each position on its own: legality, mates, stalemates and the exits' verdicts.
  parallel_for(size, threads_, [&](std::size_t first, std::size_t last) {
    int sq[5];
    for (std::size_t i = first; i < last; ++i) {
      table.squares(i, sq);
      const Bits occ = occupancy(sq, n);
      // Two men on one square leave both sides' state at 0, not LEGAL.
      if (__builtin_popcountll(occ) != n) continue;
      bool valid = true;
      for (int m = 0; m < n; ++m)
        if (men[m].type == PAWN && (rank_of(sq[m]) == 0 || rank_of(sq[m]) == 7)) valid = false;
      // In a blocked table, man 3 must stand directly above man 2.
      if (table.blockedPawns()) valid = valid && sq[2] + 8 == sq[3];
      if (!valid) continue;
      for (int side = WHITE; side <= BLACK; ++side) {
        // The side not to move must not be in check.
        if (attacked(men, n, sq, sq[king_of(side ^ 1)], side, -1, occ)) continue;
        int moves = 0, inside = 0;
        bool exitWin = false, exitLoss = false;
        for_each_move(men, n, sq, side, [&](const int* after, int captured, int promoted, int slot) {
          ++moves;
          if (captured < 0 && promoted < 0) {
            ++inside;
            return;
          }
          (exitWon(after, captured, promoted, slot, side ^ 1) ? exitWin : exitLoss) = true;
        });
        std::uint8_t s = LEGAL;
        if (side == WHITE) {
          // White wins as soon as one exit wins. In-table wins are found by the backward pass.
          if (exitWin) s |= WON | PENDING;
        } else if (exitLoss) {
          s |= DEAD;
        } else if (moves == 0) {
          // With no legal move, Black is mated when in check and stalemated otherwise.
          s |= attacked(men, n, sq, sq[king_of(BLACK)], WHITE, -1, occ) ? WON | PENDING : DEAD;
        } else if (inside == 0) {
          // Every move leaves the table and none escapes, so the position is won.
          s |= WON | PENDING;
        } else {
          // The count of in-table moves; the backward pass marks the position won when it reaches
          // zero.
          remaining[i] = static_cast<std::uint8_t>(inside);
        }
        state[side][i] = s;
      }
    }
  });

  // Spread the wins backwards until nothing changes: a white position is won when one move
  // reaches a won black position; a black position when its last unwon move is gone.
  for (bool changed = true; changed;) {
    // The sweep runs in index order. A new PENDING mark at an index already passed waits for the
    // next sweep, so sweeps repeat until one finds nothing pending.
    changed = false;
    for (int side = WHITE; side <= BLACK; ++side)
      for (std::size_t i = 0; i < size; ++i) {
        if (!(state[side][i] & PENDING)) continue;
        state[side][i] &= static_cast<std::uint8_t>(~PENDING);
        changed = true;
        int sq[5];
        table.squares(i, sq);
        const int mover = side ^ 1;
        for_each_unmove(men, n, sq, mover, [&](const int* before) {
          const std::size_t j = table.index(before);
          std::uint8_t& s = state[mover][j];
          // The predecessor may be illegal or already settled; in both cases it is left as it is.
          if (!(s & LEGAL) || (s & (WON | DEAD))) return;
          // A black predecessor is won only when its last in-table move has been shown to reach a
          // won white position. Its exits were all wins, or it would be DEAD.
          if (mover == BLACK && --remaining[j] != 0) return;
          s |= WON | PENDING;
        });
      }
  }

  for (int side = WHITE; side <= BLACK; ++side) {
    // One bit per index, 64 per word: index 130 is bit 2 of word 2.
    table.bits_[side].assign((size + 63) / 64, 0);
    for (std::size_t i = 0; i < size; ++i) {
      if (!(state[side][i] & LEGAL)) continue;
      ++table.counts_.legal[side];
      if (state[side][i] & WON) {
        ++table.counts_.won[side];
        table.bits_[side][i >> 6] |= std::uint64_t{1} << (i & 63);
      }
    }
  }
}

std::uint64_t Solver::verifyTable(const Table& table) {
  const std::vector<Exit> exits = exitsOf(table);
  const int n = table.men();
  const Man* men = table.material().men().data();
  std::atomic<std::uint64_t> faults{0};
  parallel_for(table.size(), threads_, [&](std::size_t first, std::size_t last) {
    int sq[5];
    std::uint64_t local = 0;
    for (std::size_t i = first; i < last; ++i) {
      table.squares(i, sq);
      const Bits occ = occupancy(sq, n);
      bool valid = __builtin_popcountll(occ) == n;
      for (int m = 0; m < n; ++m)
        if (men[m].type == PAWN && (rank_of(sq[m]) == 0 || rank_of(sq[m]) == 7)) valid = false;
      if (table.blockedPawns()) valid = valid && sq[2] + 8 == sq[3];
      for (int side = WHITE; side <= BLACK; ++side) {
        const bool legal = valid && !attacked(men, n, sq, sq[king_of(side ^ 1)], side, -1, occ);
        if (!legal) {
          // An illegal index must have its bit clear, so every set bit there counts as a fault.
          local += table.won(side, i);
          continue;
        }
        int moves = 0, wins = 0;
        for_each_move(men, n, sq, side, [&](const int* after, int captured, int promoted, int slot) {
          ++moves;
          if (captured < 0 && promoted < 0) {
            // Because for_each_move yields only legal moves, each successor read here is a legal
            // position.
            wins += table.won(side ^ 1, table.index(after));
            return;
          }
          const Exit& exit = exits[exit_key(n, captured, promoted, slot)];
          int next[5];
          for (int t = 0; t < exit.table->men(); ++t) next[t] = after[exit.from[t]];
          wins += exit.table->won(side ^ 1, exit.table->index(next));
        });
        bool expected;
        // White is won when any move wins. Black is won when it is mated, or when every move wins
        // for White.
        if (side == WHITE)
          expected = wins > 0;
        else if (moves == 0)
          expected = attacked(men, n, sq, sq[king_of(BLACK)], WHITE, -1, occ);
        else
          expected = wins == moves;
        if (expected != table.won(side, i)) {
          // Only a chunk's first fault is printed, so the output stays short while the count stays
          // complete.
          if (local == 0) std::fprintf(stderr, "look-ahead disagrees: %s\n", position_text(table.material(), sq, side).c_str());
          ++local;
        }
      }
    }
    // Each chunk adds its count to the atomic total once.
    faults += local;
  });
  return faults;
}

}  // namespace bitbase_gen
